// Built into the ThreadSanitizer build only.

// The capture thread is never joined, by design: it waits in a read of the
// keyboard until the process ends, and nothing may wait for it. One that
// ended with its input would be reported as a leaked thread.
extern "C" const char* __tsan_default_suppressions() // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
{
    return "thread:StartKeyCapture\n";
}
