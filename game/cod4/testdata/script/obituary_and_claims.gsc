// The obituary names the means for melee, head shot, crush, falling,
// suicide and impact (bit 0x80 on the means' position), else the weapon's
// index; a means written in another case is no means, and an attacker that
// is no entity is the world. One player at a time holds a use trigger: a
// claim of a trigger another holds and a release of one not held change
// nothing. Faults end their own threads.
// claims
// frames: 5
// expect: claims 73:none 74:none
// expect: frame 1
// expect: claims 73:none 74:none
// expect: frame 2
// expect: use 73 touch 74
// expect: event 66 kind 0 parm 136 words 0 1 0
// expect: event 66 kind 0 parm 2 words 0 1 0
// expect: event 66 kind 0 parm 2 words 0 1 0
// expect: event 66 kind 0 parm 135 words 0 1 1022
// expect: event 66 kind 0 parm 0 words 0 1 0
// expect: event 66 kind 0 parm 140 words 0 3 3
// expect: event 66 kind 0 parm 1 words 0 1 1022
// expect: claims 73:5 74:none
// expect: frame 3
// expect: claims 73:5 74:none
// expect: frame 4
// expect: claims 73:none 74:2
// expect: frame 5
// expect: error obituary takes a victim, an attacker, a weapon name and a means of death
// expect: error obituary takes a victim, an attacker, a weapon name and a means of death
// expect: error obituary takes a victim, an attacker, a weapon name and a means of death
// expect: error trigger entity must be of type trigger_use or trigger_use_touch
// expect: error clientclaimtrigger: claimer must be a client.
// expect: error clientreleasetrigger: releaser must be a client.
// expect: error not an entity
// expect: error not an entity
// expect: claims 73:none 74:2

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    level.joined = 0;
    level.players = [];
    precacheitem("m4_gl_mp");
}

say(text)
{
    setdvar("said", getdvar("said") + text + ";");
}

CodeCallback_PlayerConnect()
{
    level.players[level.joined] = self;
    level.joined = level.joined + 1;
    if (level.joined == 6)
        level thread cases();
}

cases()
{
    p0 = level.players[0];
    p1 = level.players[1];
    p2 = level.players[2];
    p5 = level.players[5];
    use = getent("use", "targetname");
    touch = getent("touch", "targetname");
    wait 0.05;
    say("use " + use getentitynumber() + " touch " + touch getentitynumber());
    obituary(p1, p0, "m4_gl_mp", "MOD_HEAD_SHOT");
    obituary(p1, p0, "m4_gl_mp", "MOD_RIFLE_BULLET");
    obituary(p1, p0, "M4_GL_MP", "mod_rifle_bullet");
    obituary(p1, undefined, "m4_gl_mp", "MOD_MELEE");
    obituary(p1, p0, "nothing", 5);
    obituary(level.players[3], level.players[3], "m4_gl_mp", "MOD_SUICIDE");
    obituary(p1, level, "defaultweapon_mp", "MOD_GRENADE");
    p5 clientclaimtrigger(use);
    wait 0.05;
    p2 clientclaimtrigger(use);
    p2 clientreleasetrigger(use);
    wait 0.05;
    p5 clientreleasetrigger(use);
    p2 clientclaimtrigger(touch);
    p2 clientclaimtrigger(touch);
    wait 0.05;
    level thread obituary_of(p1, p0, 5, "MOD_MELEE");
    level thread obituary_of("p1", p0, "m4_gl_mp", "MOD_MELEE");
    level thread obituary_short(p1, p0, "m4_gl_mp");
    p2 thread claim(getent("many", "targetname"));
    level thread claim(use);
    spawn("script_origin", (0, 0, 0)) thread release(use);
    p2 thread claim(5);
    p2 thread claim_nothing();
}

obituary_of(victim, attacker, weapon, means)
{
    obituary(victim, attacker, weapon, means);
}

obituary_short(victim, attacker, weapon)
{
    obituary(victim, attacker, weapon);
}

claim(trigger)
{
    self clientclaimtrigger(trigger);
}

release(trigger)
{
    self clientreleasetrigger(trigger);
}

claim_nothing()
{
    self clientclaimtrigger();
}
