// placeholder replaced below
extern "C" int odd_placeholder() { return 0; }
