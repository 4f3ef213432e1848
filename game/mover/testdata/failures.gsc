// The mover methods' failures, each a script error with the method's text
// that leaves the mover records as they were (no record line after them):
// a level receiver, a script_model whose classname the driver changed, one
// argument only, a distance that is a vector, time 0, accel -1, decel -1,
// and accel 1.5 plus decel 1 over a total of 2. A moveGravity with time 0 is
// accepted, and so are accel 1 and decel 1 over a total of 2, which
// accelerate and then decelerate with no cruise phase between.
// frames: 50
// expect: dm main self level
// expect: startgametype self undefined
// expect: record model move 3 rotate 0
// expect: record spinner move 0 rotate 2
// expect: frame 1
// expect: frame 2
// expect: record model move 0 rotate 0
// expect: frame 3
// expect: ready (64.00, 0.00, 8.00) (0.00, 32.00, 0.00) script_vehicle
// expect: frame 4
// expect: error needs an entity receiver
// expect: error not a script_brushmodel, script_model, or script_origin
// expect: error moveTo takes a point and a time
// expect: error moveX takes a distance and a time
// expect: error moveY takes a distance and a time
// expect: error moveZ takes a distance and a time
// expect: error moveGravity takes a velocity and a time
// expect: error rotateTo takes angles and a time
// expect: error rotatePitch takes an angle and a time
// expect: error rotateYaw takes an angle and a time
// expect: error rotateRoll takes an angle and a time
// expect: error rotateVelocity takes a velocity and a time
// expect: error moveX takes a distance and a time
// expect: error total time must be positive
// expect: error accel time must be nonnegative
// expect: error decel time must be nonnegative
// expect: error accel time plus decel time is greater than total time
// expect: frame 5
// expect: frame 6
// expect: unchanged (64.00, 0.00, 8.00) (0.00, 32.00, 0.00)
// expect: record model move 0 rotate 0
// expect: frame 7
// expect: gravity (64.00, 0.00, 8.00)
// expect: record model move 9 rotate 0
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
// expect: frame 21
// expect: frame 22
// expect: frame 23
// expect: frame 24
// expect: frame 25
// expect: frame 26
// expect: frame 27
// expect: record model move 10 rotate 0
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
// expect: frame 42
// expect: frame 43
// expect: frame 44
// expect: frame 45
// expect: frame 46
// expect: frame 47
// expect: record model move 0 rotate 0
// expect: frame 48
// expect: no cruise (96.00, 0.00, 8.00)
// expect: frame 49
// expect: frame 50
main()
{
    level thread failures();
}

failures()
{
    m = getent("model", "targetname");
    m moveTo((64, 0, 8), 0.1);
    m waittill("movedone");
    renamed = getent("renamed", "targetname");
    println("ready ", m.origin, " ", renamed.origin, " ", renamed.classname);
    wait 0.05;
    thread on_level();
    thread on_renamed(renamed);
    thread moveto_once(m);
    thread movex_once(m);
    thread movey_once(m);
    thread movez_once(m);
    thread movegravity_once(m);
    thread rotateto_once(m);
    thread rotatepitch_once(m);
    thread rotateyaw_once(m);
    thread rotateroll_once(m);
    thread rotatevelocity_once(m);
    thread distance_vector(m);
    thread time_zero(m);
    thread accel_negative(m);
    thread decel_negative(m);
    thread phases_too_long(m);
    wait 0.1;
    println("unchanged ", m.origin, " ", renamed.origin);
    m moveGravity((0, 0, 10), 0);
    m waittill("movedone");
    println("gravity ", m.origin);
    m moveTo((96, 0, 8), 2, 1, 1);
    m waittill("movedone");
    println("no cruise ", m.origin);
}

on_level()
{
    level moveTo((1, 2, 3), 1);
}

on_renamed(renamed)
{
    renamed moveTo((1, 2, 3), 1);
}

moveto_once(m)
{
    m moveTo((1, 2, 3));
}

movex_once(m)
{
    m moveX(1);
}

movey_once(m)
{
    m moveY(1);
}

movez_once(m)
{
    m moveZ(1);
}

movegravity_once(m)
{
    m moveGravity((1, 2, 3));
}

rotateto_once(m)
{
    m rotateTo((1, 2, 3));
}

rotatepitch_once(m)
{
    m rotatePitch(1);
}

rotateyaw_once(m)
{
    m rotateYaw(1);
}

rotateroll_once(m)
{
    m rotateRoll(1);
}

rotatevelocity_once(m)
{
    m rotateVelocity((1, 2, 3));
}

distance_vector(m)
{
    m moveX((1, 2, 3), 1);
}

time_zero(m)
{
    m moveTo((1, 2, 3), 0);
}

accel_negative(m)
{
    m moveTo((1, 2, 3), 1, -1);
}

decel_negative(m)
{
    m moveTo((1, 2, 3), 1, 0, -1);
}

phases_too_long(m)
{
    m moveTo((1, 2, 3), 2, 1.5, 1);
}
