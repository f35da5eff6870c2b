// The sanitizer build's default for the tests: full stacks on every allocation, so that leak
// suppressions (sanitizer_suppressions.cpp) match frames inside libraries built without frame
// pointers. The launcher has its own defaults (sanitizer_launcher.cpp).
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
