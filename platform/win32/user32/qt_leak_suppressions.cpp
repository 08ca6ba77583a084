// Leak checking (LeakSanitizer) of programs that run Qt: the font configuration library keeps
// caches for the process's life that the checker cannot see being held.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
