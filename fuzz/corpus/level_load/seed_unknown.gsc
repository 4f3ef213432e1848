main() { foo(); }
