/*
 * Paints the conversion list's progress and status cells by hand. Both delegates first let the
 * style draw the cell's plain item background, then draw their own content between a painter save
 * and restore, so pen, brush and hints do not leak into later cells. The progress cell draws a
 * framed bar filled in proportion to the percentage in the display role. The status cell reads a
 * RowStatus number from the model's status role and draws one of five small figures in a square
 * centred in the cell. The bar colour is shared by the bar and, darkened, by the converting arrow.
 */
#include "main/row_delegates.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include "main/file_list_model.h"

namespace quillon::app {
namespace {

const QColor bar_colour(119, 165, 249);

// The cell's selection and grid background, without text.
void paint_background(QPainter* painter, const QStyleOptionViewItem& option)
{
    // The copy has its text cleared so the style paints selection and grid but no text; each
    // delegate draws its own content on top.
    QStyleOptionViewItem plain = option;
    plain.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, option.widget);
}

// A clock face: a grey circle with two hands from the centre, one up by 35% of the height and one
// right by 25% of the width.
void paint_queued(QPainter& painter, const QRectF& box)
{
    painter.setPen(QPen(QColor(128, 128, 128), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box);
    const QPointF centre = box.center();
    painter.drawLine(centre, centre - QPointF(0, box.height() * 0.35));
    painter.drawLine(centre, centre + QPointF(box.width() * 0.25, 0));
}

void paint_converting(QPainter& painter, const QRectF& box)
{
    // A filled play triangle whose left side starts 20% into the box and whose tip sits at the
    // middle of the right edge.
    QPainterPath arrow;
    arrow.moveTo(box.left() + box.width() * 0.2, box.top());
    arrow.lineTo(box.right(), box.center().y());
    arrow.lineTo(box.left() + box.width() * 0.2, box.bottom());
    arrow.closeSubpath();
    painter.fillPath(arrow, bar_colour.darker(130));
}

void paint_done(QPainter& painter, const QRectF& box)
{
    // A green tick through three points given as fractions of the box, with round caps and joins
    // so the corner stays smooth.
    painter.setPen(QPen(QColor(40, 150, 60), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF points[] = {
        {box.left() + box.width() * 0.1, box.top() + box.height() * 0.55},
        {box.left() + box.width() * 0.4, box.bottom() - box.height() * 0.1},
        {box.right() - box.width() * 0.05, box.top() + box.height() * 0.15},
    };
    painter.drawPolyline(points, 3);
}

// A red cross: the conversion failed.
void paint_failed(QPainter& painter, const QRectF& box)
{
    painter.setPen(QPen(QColor(200, 40, 40), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Inset by 15% on every side, so the cross spans the middle 70% of the box.
    const QRectF cross = box.adjusted(box.width() * 0.15, box.height() * 0.15, -box.width() * 0.15, -box.height() * 0.15);
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
}

// A grey square, as on the Stop button: the conversion was stopped.
void paint_stopped(QPainter& painter, const QRectF& box)
{
    // Inset by 20% on every side, so the square fills the middle 60% of the box.
    const QRectF square = box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2, -box.height() * 0.2);
    painter.fillRect(square, QColor(110, 110, 110));
}

} // namespace

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    paint_background(painter, option);
    // Clamped so a value outside 0 to 100 neither overruns the frame nor draws a negative bar; the
    // text shows the clamped value too.
    const int percent = std::clamp(index.data(Qt::DisplayRole).toInt(), 0, 100);
    // The frame keeps 3 px clear at left and right and 4 px at top and bottom.
    const QRect frame = option.rect.adjusted(3, 4, -3, -4);
    painter->save();
    painter->setPen(QColor(160, 160, 160));
    painter->setBrush(QColor(250, 250, 250));
    // A one-pixel pen outlines the rectangle one pixel past its width and height, so it is shrunk
    // by one to keep the border inside the frame.
    painter->drawRect(frame.adjusted(0, 0, -1, -1));
    QRect filled = frame.adjusted(1, 1, -1, -1);
    // The inside is 2 px narrower than the frame; with an inside width of 100 px and 37% the fill
    // is 100 * 37 / 100 = 37 px, and integer division rounds down.
    filled.setWidth(filled.width() * percent / 100);
    painter->fillRect(filled, bar_colour);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(frame, Qt::AlignCenter, QStringLiteral("%1%").arg(percent));
    painter->restore();
}

void StatusDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    paint_background(painter, option);
    // The figure's side is the cell's shorter edge less 8, leaving about 4 px around it; a 24 by
    // 120 cell gives a 16 px square centred in the cell.
    const int side = std::min(option.rect.height(), option.rect.width()) - 8;
    const QRectF box(option.rect.center().x() - side / 2.0, option.rect.center().y() - side / 2.0, side, side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QString status = index.data(FileListModel::StatusRole).toString();
    // There is no default case, so a status number matching none of the six values draws only the
    // background.
    switch (static_cast<RowStatus>(status.toInt())) {
    case RowStatus::done: paint_done(*painter, box); break;
    case RowStatus::converting: paint_converting(*painter, box); break;
    case RowStatus::failed: paint_failed(*painter, box); break;
    case RowStatus::stopped: paint_stopped(*painter, box); break;
    case RowStatus::queued:
    // Queued and not yet started rows share the clock figure.
    case RowStatus::not_started: paint_queued(*painter, box); break;
    }
    painter->restore();
}

} // namespace quillon::app
