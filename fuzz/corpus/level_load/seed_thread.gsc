main() { level thread t(); }
t() { wait 1; level notify("a"); }
