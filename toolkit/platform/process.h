// What the whole process opts into: settings of the C library that hold for every thread, chosen by
// the program once, first thing in main, before the toolkit starts (as glfwInitHint comes before
// glfwInit). The toolkit changes none of them by itself. What is local to one of the toolkit's
// threads (a picture reader's own descriptor table) stays with that thread, documented there.
//
// Supports: glibc's malloc (one arena; free heap pages given back). Elsewhere the options do
// nothing.
#pragma once

namespace toolkit {

struct ProcessOptions {
    // One malloc arena for the whole process. The program's own code runs on the main thread; the
    // few other threads (the text engine's preparation, the renderer's warm-up, the icon batch)
    // would each touch an arena of their own, whose pages stay private memory (about 0.9 MiB more
    // with 10 icons).
    bool oneMallocArena = false;
    // Free heap pages go back to the system after start-up's large temporary allocations are
    // freed (the renderer warm-up's compiler, the icon batch's buffers), rather than staying
    // resident as free heap: returnFreedMemory() does it then.
    bool returnFreedMemory = false;
};

// Applies `options`. Call once, before any thread starts.
void configureProcess(const ProcessOptions& options);

// Gives the heap's free pages back to the system, when the process opted into it. Any thread.
void returnFreedMemory();

}  // namespace toolkit
