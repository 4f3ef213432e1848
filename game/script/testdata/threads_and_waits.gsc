// Threads started from main run up to their first wait at once, in the
// order they were started; timed waits wake in later frames.
// frames: 4
// expect: main start
// expect: a 0
// expect: b 0
// expect: main end
// expect: frame 1
// expect: frame 2
// expect: a 1
// expect: frame 3
// expect: a 2
// expect: b 1
// expect: frame 4
main()
{
    println("main start");
    level thread count("a", 0.05, 2);
    level thread count("b", 0.1, 1);
    println("main end");
}

count(name, step, n)
{
    println(name, " 0");
    for (i = 1; i <= n; i++)
    {
        wait step;
        println(name, " ", i);
    }
}
