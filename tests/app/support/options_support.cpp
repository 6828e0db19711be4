/*
 * Helpers the options dialog suites share: loading the libraries from the build tree, one scratch
 * folder for the whole process, clips generated into that folder on first request, and clicking an
 * option group's radio button the way a user would. Clip builds on ScratchFolder, so every clip
 * lands under that folder's clips subfolder. A suite calls LoadLibraries before making clips or
 * dialogs, and calls ClickItem once the group is on screen.
 */
#include "support/options_support.h"

#include <QCoreApplication>
#include <QRadioButton>
#include <QTest>
#include <memory>

#include "FFmpegLoader/loader.h"
#include "options/option_group.h"
#include "support/test_support.h"

namespace quillon::optionstest {

QString LoadLibraries()
{
    TFFmpegLoader::set_library_folder((quillon::test::build_dir() / "lib").string());
    // An empty QString means success; on failure the loader's last error text is returned.
    if (TFFmpegLoader::load(required_libraries)) return {};
    return QString::fromStdString(TFFmpegLoader::last_error());
}

const std::filesystem::path& ScratchFolder()
{
    // Function-local static, so it is made on the first call only; the pointer is never reset, so
    // the returned reference stays valid until exit.
    static const auto folder = std::make_unique<quillon::test::ScratchDir>("options-dialog");
    return folder->path();
}

std::filesystem::path Clip(const std::string& file_name, const fixtures::ClipSpec& spec)
{
    const std::filesystem::path path = ScratchFolder() / "clips" / file_name;
    // The file's presence on disk is the cache: a later call with the same name returns the path
    // without regenerating, even when the spec differs.
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(path.parent_path());
        fixtures::make_clip(path, spec);
    }
    return path;
}

bool ClickItem(app::OptionGroup* group, const QString& text)
{
    QCoreApplication::sendPostedEvents(); // lays out a group that has just been shown
    for (QRadioButton* button : group->findChildren<QRadioButton*>()) {
        // Buttons with other text or hidden ones are passed over; the first match is clicked and
        // ends the search.
        if (button->text() != text || !button->isVisible()) continue;
        // On the indicator: a radio button takes clicks on its indicator and text only.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
        return true;
    }
    return false;
}

} // namespace quillon::optionstest
