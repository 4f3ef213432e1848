// The mover methods' motions: a string accel counts as 0 (a linear move),
// a move issued during a move starts where the trajectory is while its
// distance is measured from the origin field, one frame behind, so that it
// ends at the field plus the distance; rotateTo takes the short way round
// while rotateYaw turns the whole angle; and a call on an entity whose held
// flag is set (the func_rotating waiting for its first use, which the
// driver has renamed a script_model) changes nothing.
// frames: 90
// expect: dm main self level
// expect: startgametype self undefined
// expect: record brush move 3 rotate 0
// expect: record spinner move 0 rotate 2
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
// expect: record brush move 0 rotate 0
// expect: frame 11
// expect: brush (0.00, 0.00, 32.00)
// expect: record spot move 3 rotate 0
// expect: frame 12
// expect: frame 13
// expect: frame 14
// expect: frame 15
// expect: frame 16
// expect: frame 17
// expect: frame 18
// expect: frame 19
// expect: frame 20
// expect: frame 21
// expect: field (-19.00, 0.00, 0.00)
// expect: after (-14.00, 0.00, 0.00)
// expect: record spot move 3 rotate 0
// expect: frame 22
// expect: frame 23
// expect: frame 24
// expect: frame 25
// expect: frame 26
// expect: frame 27
// expect: frame 28
// expect: frame 29
// expect: frame 30
// expect: frame 31
// expect: frame 32
// expect: frame 33
// expect: frame 34
// expect: frame 35
// expect: frame 36
// expect: frame 37
// expect: frame 38
// expect: frame 39
// expect: frame 40
// expect: frame 41
// expect: record spot move 0 rotate 0
// expect: frame 42
// expect: spot (-19.00, 10.00, 0.00)
// expect: record model move 0 rotate 3
// expect: frame 43
// expect: frame 44
// expect: frame 45
// expect: frame 46
// expect: frame 47
// expect: halfway (0.00, 178.00, 0.00)
// expect: frame 48
// expect: frame 49
// expect: frame 50
// expect: frame 51
// expect: frame 52
// expect: record model move 0 rotate 0
// expect: frame 53
// expect: short way (0.00, -170.00, 0.00)
// expect: record model move 0 rotate 3
// expect: frame 54
// expect: frame 55
// expect: frame 56
// expect: frame 57
// expect: frame 58
// expect: frame 59
// expect: frame 60
// expect: frame 61
// expect: frame 62
// expect: frame 63
// expect: record model move 0 rotate 0
// expect: frame 64
// expect: 540 (0.00, 180.00, 0.00)
// expect: record model move 0 rotate 3
// expect: frame 65
// expect: frame 66
// expect: frame 67
// expect: frame 68
// expect: frame 69
// expect: quarter (0.00, 324.00, 0.00)
// expect: frame 70
// expect: frame 71
// expect: frame 72
// expect: frame 73
// expect: frame 74
// expect: frame 75
// expect: frame 76
// expect: frame 77
// expect: frame 78
// expect: frame 79
// expect: frame 80
// expect: frame 81
// expect: frame 82
// expect: frame 83
// expect: frame 84
// expect: record model move 0 rotate 0
// expect: frame 85
// expect: two circles (0.00, 180.00, 0.00)
// expect: held 0 (0.00, 0.00, 0.00)
// expect: frame 86
// expect: frame 87
// expect: frame 88
// expect: frame 89
// expect: frame 90
main()
{
    level thread methods();
}

methods()
{
    b = getent("brush", "targetname");
    b moveTo((0, 0, 32), 0.5, "fast");
    b waittill("movedone");
    println("brush ", b.origin);
    s = getent("spot", "targetname");
    s moveX(100, 1);
    wait 0.5;
    println("field ", s.origin);
    s moveY(10, 1);
    println("after ", s.origin);
    s waittill("movedone");
    println("spot ", s.origin);
    m = getent("model", "targetname");
    m.angles = (0, 170, 0);
    m rotateTo((0, -170, 0), 0.5);
    wait 0.25;
    println("halfway ", m.angles);
    m waittill("rotatedone");
    println("short way ", m.angles);
    m.angles = (0, 0, 0);
    m rotateTo((0, 540, 0), 0.5);
    m waittill("rotatedone");
    println("540 ", m.angles);
    m rotateYaw(720, 1);
    wait 0.25;
    println("quarter ", m.angles);
    m waittill("rotatedone");
    println("two circles ", m.angles);
    spinner = getent("spinner", "targetname");
    r = spinner rotateYaw(90, 1);
    println("held ", isdefined(r), " ", spinner.angles);
}
