"a
b" c