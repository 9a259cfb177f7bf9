// Loaded by the dynlib tests: one exported function with a known answer.
extern "C" int quillon_probe_value() {
    return 42;
}
