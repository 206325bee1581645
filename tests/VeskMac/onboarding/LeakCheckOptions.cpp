// The onboarding views decode their sample pictures on the main thread through Qt's JPEG
// plugin, a library loaded at run time; this toolchain's leak checker crashes reading such a
// library's thread-local block at exit ("Tracer caught signal 11"). For this test program
// alone it leaves thread-local storage out of its roots; everything else it checks as before.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_options() {
    return "use_tls=0";
}
#endif
