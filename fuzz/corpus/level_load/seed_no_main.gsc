other() {}
