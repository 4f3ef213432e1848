// A move arrives at its point, an accelerated standing move still ends, a
// rotation takes the short way round.
// frames: 44
// expect: dm main self level
// expect: startgametype self undefined
// expect: record spinner move 0 rotate 2
// expect: record crate move 3 rotate 0
// expect: frame 1
// expect: frame 2
// expect: frame 3
// expect: frame 4
// expect: frame 5
// expect: frame 6
// expect: frame 7
// expect: frame 8
// expect: frame 9
// expect: frame 10
// expect: frame 11
// expect: frame 12
// expect: frame 13
// expect: frame 14
// expect: frame 15
// expect: frame 16
// expect: frame 17
// expect: frame 18
// expect: frame 19
// expect: frame 20
// expect: record crate move 0 rotate 0
// expect: frame 21
// expect: (10.00, 20.00, 30.00)
// expect: record crate move 9 rotate 0
// expect: frame 22
// expect: frame 23
// expect: frame 24
// expect: frame 25
// expect: frame 26
// expect: record crate move 3 rotate 0
// expect: frame 27
// expect: frame 28
// expect: frame 29
// expect: frame 30
// expect: frame 31
// expect: record crate move 0 rotate 0
// expect: frame 32
// expect: standing (10.00, 20.00, 30.00)
// expect: record crate move 0 rotate 3
// expect: frame 33
// expect: frame 34
// expect: frame 35
// expect: frame 36
// expect: frame 37
// expect: frame 38
// expect: frame 39
// expect: frame 40
// expect: frame 41
// expect: frame 42
// expect: record crate move 0 rotate 0
// expect: frame 43
// expect: (0.00, -170.00, 0.00)
// expect: frame 44
main()
{
    level thread mover_moves();
}

mover_moves()
{
    m = spawn("script_model", (0, 0, 0));
    m.targetname = "crate";
    m moveTo((10, 20, 30), 1);
    m waittill("movedone");
    println(m.origin);
    m moveTo((10, 20, 30), 0.5, 0.25);
    m waittill("movedone");
    println("standing ", m.origin);
    m.angles = (0, 170, 0);
    m rotateTo((0, -170, 0), 0.5);
    m waittill("rotatedone");
    println(m.angles);
}
