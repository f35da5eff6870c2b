// The sanitizer build's leak suppressions, for the tests and the launcher alike. Each one names a
// leak inside a system library that happens whatever the caller does; leaks of our own objects
// still show.
extern "C" const char* __lsan_default_suppressions() {
    // fontconfig leaks a little while it parses its configuration files (FcInit); named by its
    // module too, for the launcher's shorter stacks.
    // Mesa keeps a block from its one-time set-up when the first GL context is made, and what that
    // block points to from the first draw; the driver is unloaded by the time leaks are reported,
    // so the only frames left to name are the GLX entry and the code that draws first (the
    // renderer's warm-up, or the GL backend when it runs first).
    // The AT-SPI bridge keeps two strings when it finds no accessibility bus to register on.
    // libatspi (the tests' client) fetches a property again for an object whose properties it does
    // not cache, as for one that came with an event, and overwrites the string it fetched before.
    return "leak:XML_ParseBuffer\n"
           "leak:libfontconfig.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:ImGui_ImplOpenGL2_RenderDrawData\n"
           "leak:warmRenderer\n"
           "leak:atk_bridge_adaptor_init\n"
           "leak:_atspi_dbus_get_property\n";
}
