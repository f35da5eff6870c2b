// The sanitizer build's defaults for the launcher as a person starts it: the fast unwinder on
// allocations, since the full one takes the unwinder's lock on every allocation and Mesa's llvmpipe
// allocates while its JIT holds that lock (the launcher would hang at its first draw); and so no
// leak check at exit, whose suppressions need full stacks to name system libraries' one-time
// leaks. The end-to-end tests turn both back on in the launcher's environment, on a renderer
// without a JIT, so that our own leaks still fail them.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
