main() { for (;;) {} }
