// Sanitizer builds only: fontconfig keeps its font caches for the life of the
// process (the disc menu's text loads them) and never frees them, which the
// leak checker would report at exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
