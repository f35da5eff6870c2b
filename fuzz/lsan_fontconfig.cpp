// For the libFuzzer binaries that reach fontconfig: fontconfig leaks a little while it parses its
// configuration files, once per process, and with the fast unwinder the fuzzer uses only its own
// frames show. (Tests and replays use the precise suppression of tests/sanitizer_defaults.cpp.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
