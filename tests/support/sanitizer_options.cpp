// Sanitizer defaults for suites that load the media libraries at run time.
//
// The leak checker of this tool chain, when it intercepts __tls_get_addr,
// guesses the bounds of the thread-local block a dlopen'ed library receives
// from a block header this C library no longer writes; depending on where a
// block lands it scans garbage and crashes. Without the interception the
// blocks are still found through the thread's own vector of them, so leak
// checking loses nothing.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

#if defined(__SANITIZE_THREAD__)
// The media libraries are not built for the race detector: the frame and
// slice threads of their codecs, filters and scaler hand pictures over with
// atomics it cannot see, so every access inside them would look racy. Races
// in our own code (component, engine, tests) are still reported.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libavcodec.so\n"
           "race:libavutil.so\n"
           "race:libavfilter.so\n"
           "race:libswscale.so\n"
           "called_from_lib:libavcodec.so\n"
           "called_from_lib:libavutil.so\n"
           "called_from_lib:libavfilter.so\n"
           "called_from_lib:libswscale.so\n";
}
#endif
