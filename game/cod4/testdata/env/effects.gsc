// The CoD4 effect builtins. playFx: a wrong count of arguments, a zero
// forward, an up along forward, the angles of forward and up (a pitch of -0
// from the negated zero z), of forward (0, 0, -1) alone (pitch 90) and of no
// forward (270, 0, 0); only the id's low 8 bits travel (300 sends 44) and a
// Float id is truncated. playLoopedFx: 0.4 ms rounds to no period, 0.5 ms to
// 1 ms. spawnFx makes a "noclass" entity that triggerFx fires at the level
// time or at the time given; a looping effect cannot be fired. playFxOnTag:
// one configstring for the id and the lower-cased tag, event 56 raised on
// the model and never on a player; its refusals; 256 events wrap the
// sequence once.
// frames: 5
// expect: frame 1
// expect: frame 2
// expect: error Incorrect number of parameters
// expect: error Incorrect number of parameters
// expect: error forward called with (0 0 0) direction (effect 3)
// expect: error up called with (0 0 0) direction (effect 3)
// expect: error forward and up vectors are the same direction or exact opposite directions
// expect: error playFx takes an origin
// expect: event 55 kind 1 datum 0 parm 7 angles -0 0 0 at 1 2 3
// expect: event 55 kind 1 datum 0 parm 7 angles 90 0 0 at 1 2 3
// expect: event 55 kind 1 datum 0 parm 7 angles 270 0 0 at 1 2 3
// expect: event 55 kind 1 datum 0 parm 44 angles -0 90 0 at 0 0 0
// expect: event 55 kind 1 datum 0 parm 2 angles -0 45 0 at 0 0 0
// expect: frame 3
// expect: noclass (8, 9, 10)
// expect: error playLoopedFx called with repeat < 0.001 seconds (effect 4)
// expect: error entity wasn't created with 'newFx'
// expect: fx 78 kind 9 effect 4 at 5 6 7 angles -0 90 0 trigger 0 cull 1000 period 1
// expect: fx 79 kind 8 effect 5 at 8 9 10 angles 270 0 0 trigger 0 cull 0 period 0
// expect: frame 4
// expect: crate 80
// expect: error USAGE: playFxOnTag <effect id from loadFx> <entity> <tag name>
// expect: error effect id 100 is invalid
// expect: error effect id 0 is invalid
// expect: error cannot use " characters in tag names
// expect: error cannot play fx on entity with no model
// expect: error tag 'Tag_X' does not exist on entity with model 'fx_crate'
// expect: fxtag 1 05tag_fire
// expect: fxtag 2 17tag_origin
// expect: fx 79 kind 8 effect 5 at 8 9 10 angles 270 0 0 trigger 1200 cull 0 period 0
// expect: ring 80 seq 3 wraps 0 last 56 2
// expect: frame 5
// expect: fx 79 kind 8 effect 5 at 8 9 10 angles 270 0 0 trigger 2500 cull 0 period 0
// expect: ring 82 seq 0 wraps 1 last 56 1

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    level.joined = 0;
    precachemodel("fx_crate");
}

say(text)
{
    setdvar("said", getdvar("said") + text + ";");
}

CodeCallback_PlayerConnect()
{
    self.tag = "c" + level.joined;
    level.joined = level.joined + 1;
    if (level.joined == 1)
        level.p0 = self;
    if (level.joined == 3)
        level thread cases();
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i)
{
}

cases()
{
    wait 0.05;
    level thread fx_one_argument();
    level thread fx_five_arguments();
    level thread fx_zero_forward();
    level thread fx_zero_up();
    level thread fx_parallel_up();
    level thread fx_origin_missing();
    playfx(7, (1, 2, 3), (1, 0, 0), (0, 0, 1));
    playfx(7, (1, 2, 3), (0, 0, -1));
    playfx(7, (1, 2, 3));
    playfx(300, (0, 0, 0), (0, 3, 0));
    playfx(2.9, (0, 0, 0), (1, 1, 0), (0, 0, 5));
    wait 0.05;
    level thread looped_too_short();
    looped = playloopedfx(4, 0.0005, (5, 6, 7), 1000, (0, 1, 0));
    spawned = spawnfx(5, (8, 9, 10));
    say(spawned.classname + " " + spawned.origin);
    level thread trigger_looped(looped);
    wait 0.05;
    triggerfx(spawned);
    crate = spawn("script_model", (0, 0, 0));
    crate setmodel("fx_crate");
    say("crate " + crate getentitynumber());
    playfxontag(5, crate, "TAG_Fire");
    playfxontag(5, crate, "tag_fire");
    playfxontag(17, crate, "tag_origin");
    level.p0 setmodel("fx_crate");
    playfxontag(5, level.p0, "tag_fire");
    bare = spawn("script_model", (0, 0, 0));
    odd = spawn("script_model", (0, 0, 0));
    odd setmodel("FX_Crate");
    level thread tag_float_id(crate);
    level thread tag_id_100(crate);
    level thread tag_id_0(crate);
    level thread tag_quote(crate);
    level thread tag_no_model(bare);
    level thread tag_missing(odd);
    wait 0.05;
    triggerfx(spawned, 2.5);
    for (i = 0; i < 256; i++)
        playfxontag(5, odd, "tag_fire");
}

fx_one_argument()
{
    playfx(1);
}

fx_five_arguments()
{
    playfx(1, (0, 0, 0), (1, 0, 0), (0, 0, 1), 5);
}

fx_zero_forward()
{
    playfx(3, (0, 0, 0), (0, 0, 0));
}

fx_zero_up()
{
    playfx(3, (0, 0, 0), (1, 0, 0), (0, 0, 0));
}

fx_parallel_up()
{
    playfx(3, (0, 0, 0), (1, 0, 0), (2, 0, 0));
}

fx_origin_missing()
{
    playfx(3, 4);
}

looped_too_short()
{
    playloopedfx(4, 0.0004, (0, 0, 0));
}

trigger_looped(e)
{
    triggerfx(e);
}

tag_float_id(e)
{
    playfxontag(5.0, e, "tag_fire");
}

tag_id_100(e)
{
    playfxontag(100, e, "tag_fire");
}

tag_id_0(e)
{
    playfxontag(0, e, "tag_fire");
}

tag_quote(e)
{
    playfxontag(5, e, "tag\"fire");
}

tag_no_model(e)
{
    playfxontag(5, e, "tag_fire");
}

tag_missing(e)
{
    playfxontag(5, e, "Tag_X");
}
