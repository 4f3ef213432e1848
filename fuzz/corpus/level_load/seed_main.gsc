main() { println("x"); }
