// getTagOrigin and getTagAngles on a script model and on players. Tag and
// model names compare ignoring case; the tag is turned by the entity's
// angles (a yaw of 90 carries the lid's 10 forward units to +y); a
// negative pitch comes back raised by 360 while a negative roll stays. A
// posed player's hand is the bone of his skeleton from his body's place
// (the feet, facing yaw 0). A player without a posed skeleton falls back to
// his model, which has no such tag; an entity without a model names the
// empty model.
// frames: 3
// expect: frame 1
// expect: frame 2
// expect: origin 1 2 3
// expect: lid 1 12 3
// expect: lid angles 0 90 0
// expect: pitched 330 0 0
// expect: rolled 0 0 -10
// expect: hand 10 0 50
// expect: hand angles 0 0 0
// expect: error tag 'tag_x' does not exist in model 'com_crate' (or any attached submodels)
// expect: error takes a tag name
// expect: error tag 'tag_weapon_right' does not exist in model '' (or any attached submodels)
// expect: error tag 'tag_origin' does not exist in model '' (or any attached submodels)
// expect: frame 3

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    precachemodel("com_crate");
    precachemodel("body_tagged");
}

say(text)
{
    setdvar("said", getdvar("said") + text + ";");
}

vec(v)
{
    return int(v[0] + 0.5 * sign(v[0])) + " " + int(v[1] + 0.5 * sign(v[1])) + " " + int(v[2] + 0.5 * sign(v[2]));
}

sign(x)
{
    if (x < 0)
        return -1;
    return 1;
}

CodeCallback_PlayerConnect()
{
    if (isdefined(level.p0))
    {
        level.p1 = self;
        level thread cases();
    }
    else
        level.p0 = self;
}

cases()
{
    wait 0.05;
    crate = spawn("script_model", (1, 2, 3));
    crate setmodel("COM_Crate");
    crate.angles = (0, 90, 0);
    say("origin " + vec(crate gettagorigin("TAG_ORIGIN")));
    say("lid " + vec(crate gettagorigin("tag_lid")));
    say("lid angles " + vec(crate gettagangles("tag_lid")));
    crate.angles = (-30, 0, 0);
    say("pitched " + vec(crate gettagangles("tag_origin")));
    crate.angles = (0, 0, -10);
    say("rolled " + vec(crate gettagangles("tag_origin")));
    level.p1 setmodel("body_tagged");
    say("hand " + vec(level.p1 gettagorigin("TAG_WEAPON_RIGHT")));
    say("hand angles " + vec(level.p1 gettagangles("tag_weapon_right")));
    level thread no_tag(crate);
    level thread no_name(crate);
    level thread no_pose();
    level thread no_model();
}

no_tag(e)
{
    e gettagorigin("tag_x");
}

no_name(e)
{
    e gettagangles(7);
}

no_pose()
{
    level.p0 gettagorigin("tag_weapon_right");
}

no_model()
{
    e = spawn("script_origin", (0, 0, 0));
    e gettagorigin("tag_origin");
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, psOffsetTime)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, psOffsetTime, deathAnimDuration)
{
}

CodeCallback_PlayerLastStand(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, psOffsetTime, deathAnimDuration)
{
}
