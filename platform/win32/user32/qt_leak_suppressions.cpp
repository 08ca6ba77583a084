// Leak checking (LeakSanitizer) of programs that run Qt: the font configuration library and the
// message bus library (which Qt's X11 platform talks to) keep caches for the process's life that
// the checker cannot see being held. The checker finds the hook in the program's dynamic symbols.
extern "C" [[gnu::visibility("default")]] const char *__lsan_default_suppressions();
extern "C" [[gnu::visibility("default")]] const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
