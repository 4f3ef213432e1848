// Physics objects and their events, and the targets of guided rockets. Only
// script brush models, script models, script origins and lights are
// launched, each once; a launched entity is not solid and takes no damage.
// The explosions and the jitter send their whole outer radius and carry
// their floats in the event's angles. A rocket gets or loses its target; a
// rocket without a missile record and a number as the target are no fault.
// frames: 11
// expect: frame 1
// expect: frame 2
// expect: error entity 73 is not a script_brushmodel, script_model, script_origin, or light
// expect: error physicslaunch called more than once for the same entity.
// expect: error needs an entity receiver
// expect: heli 73 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: physics 74 time 1100 contact 0 0 0 force 0 0 0 solid 0 damageable 0
// expect: physics 75 time 1100 contact 1 2 3 force 4 5 6 solid 0 damageable 0
// expect: physics 76 time 1100 contact 0 0 0 force 0 0 0 solid 0 damageable 0
// expect: frame 3
// expect: error Incorrect number of parameters
// expect: error Incorrect number of parameters
// expect: error Inner radius is outside the outer radius
// expect: error Inner radius is outside the outer radius
// expect: error Radius is negative
// expect: error physicsExplosion* takes a radius
// expect: error physicsExplosion* takes a magnitude
// expect: event 57 kind 0 parm 200 angles 50 3 0 at 1 2 3
// expect: event 58 kind 0 parm 100 angles 50 1 0 at 4 5 6
// expect: frame 4
// expect: error Maximum jitter is less than minimum jitter
// expect: error Inner radius is outside the outer radius
// expect: error physicsJitter takes a displacement
// expect: event 60 kind 0 parm 100 angles 10 3 3 at 7 8 9
// expect: frame 5
// expect: loose rocket 82
// expect: error Entity 80 is not a rocket\n
// expect: frame 6
// expect: missile 81 target 1 offset 1 2 3
// expect: frame 7
// expect: missile 81 target none offset 0 0 0
// expect: frame 8
// expect: missile 81 target 1 offset 0 0 0
// expect: frame 9
// expect: missile 81 target none offset 1 1 1
// expect: frame 10
// expect: attractors 31 31
// expect: error Invalid attractor or repulsor
// expect: error Invalid attractor or repulsor
// expect: error not an int
// expect: frame 11

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    precachemodel("fx_crate");
    level thread run();
}

CodeCallback_PlayerConnect()
{
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
}

say(text)
{
    setdvar("said", getdvar("said") + text + ";");
}

launch()
{
    self physicslaunch();
}

sphere(o, outer, inner, magnitude)
{
    physicsexplosionsphere(o, outer, inner, magnitude);
}

cylinder3(o, outer, inner)
{
    physicsexplosioncylinder(o, outer, inner);
}

jitter(o, outer, inner, least, most)
{
    physicsjitter(o, outer, inner, least, most);
}

target(e)
{
    self missile_settarget(e);
}

delete_attractor(i)
{
    missile_deleteattractor(i);
}

run()
{
    wait 0.05;
    ann = getentbynum(0);
    bo = getentbynum(1);
    h = spawnhelicopter(ann, (0, 0, 0), (0, 0, 0), "heli_missing", "fx_crate");
    h thread launch();
    lamp = spawn("light", (1, 1, 1));
    lamp physicslaunch();
    lamp thread launch();
    crate = spawn("script_model", (2, 2, 2));
    crate setcandamage(1);
    crate physicslaunch((1, 2, 3), (4, 5, 6));
    spawn("script_origin", (3, 3, 3)) physicslaunch((1, 2, 3));
    level thread launch();
    wait 0.05;
    physicsexplosionsphere((1, 2, 3), 200, 50, 3);
    level thread cylinder3((1, 2, 3), 200, 50);
    level thread cylinder3("here", 200, 50);
    physicsexplosioncylinder((4, 5, 6), 100.9, 50, 1);
    level thread sphere((0, 0, 0), 100.9, 100.5, 1);
    level thread sphere((0, 0, 0), -10, 0, 1);
    level thread sphere((0, 0, 0), 10, -1, 1);
    level thread sphere((0, 0, 0), "wide", 1, 1);
    level thread sphere((0, 0, 0), 10, 1, "hard");
    wait 0.05;
    level thread jitter((0, 0, 0), 100, 10, 5, 2);
    physicsjitter((7, 8, 9), 100, 10, 3, 3);
    level thread jitter((0, 0, 0), 100, 100.5, 1, 2);
    level thread jitter((0, 0, 0), 100, 10, 1);
    wait 0.05;
    grenade = spawn("grenade", (0, 0, 0));
    grenade thread target(bo);
    guided = spawn("rocket", (0, 0, 0));
    guided.targetname = "guided";
    loose = spawn("rocket", (0, 0, 0));
    loose missile_settarget(bo, (1, 1, 1));
    say("loose rocket " + loose getentitynumber());
    wait 0.05;
    guided missile_settarget(bo, (1, 2, 3));
    wait 0.05;
    guided missile_settarget();
    wait 0.05;
    guided missile_settarget(bo);
    wait 0.05;
    guided missile_settarget(5, (1, 1, 1));
    wait 0.05;
    last = -1;
    for (i = 0; i < 32; i++)
        last = missile_createattractororigin((0, 0, 0), 1, 100);
    missile_deleteattractor(31);
    missile_deleteattractor(31);
    again = missile_createrepulsororigin((0, 0, 0), 1, 100);
    say("attractors " + last + " " + again);
    level thread delete_attractor(32);
    level thread delete_attractor(-1);
    level thread delete_attractor(3.0);
}
