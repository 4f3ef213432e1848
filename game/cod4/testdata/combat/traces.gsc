// The CoD4 segment and cone traces in the trace yard: open air is clear
// with the unit normal along the segment and surfacetype "none"; the stone
// wall stops a bullet just short of its face and reads "default", the wood
// wall reads "wood"; a segment that starts inside the pillar is not clear;
// a player blocks a sight line only with hitCharacters, and not when he is
// the one ignored. The cone traces see all of a player or a script model
// on this side of the wall and nothing of either behind it.
// player: 0 200 0 0
// player: 1 0 -300 0
// frames: 2
// expect: frame 1
// expect: frame 2
// expect: size 5
// expect: open 1 (10, 20, 50) 1 (0, 0, 0) none
// expect: along (0, 1, 0) (0, 200, 50)
// expect: wall (299.875, 0, 50) (-1, 0, 0) default 1
// expect: wood wood (-399.875, 0, 50) (1, 0, 0)
// expect: passed 1 0 0 1 0 0
// expect: player sight 1 0 1
// expect: cone 1 0 1 0
// expect: model cone 1 0
// expect: error takes start, end, hitCharacters and ignoreEnt
// expect: error cannot cast a string to bool
// expect: error needs an entity receiver
// expect: error takes an origin

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    level thread cases();
}

say(text)
{
    setdvar("said", getdvar("said") + text + ";");
}

CodeCallback_PlayerConnect()
{
    if (!isdefined(level.players))
        level.players = [];
    level.players[level.players.size] = self;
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
    t = bullettrace((10, 20, 50), (10, 20, 50), false);
    say("size " + t.size);
    say("open " + t["fraction"] + " " + t["position"] + " " + !isdefined(t["entity"]) + " " + t["normal"] + " "
        + t["surfacetype"]);
    t = bullettrace((0, 0, 50), (0, 200, 50), 1.5, 3);
    say("along " + t["normal"] + " " + t["position"]);
    t = bullettrace((200, 0, 50), (400, 0, 50), false);
    say("wall " + t["position"] + " " + t["normal"] + " " + t["surfacetype"] + " " + (t["fraction"] < 0.5));
    t = bullettrace((-300, 0, 50), (-500, 0, 50), false);
    say("wood " + t["surfacetype"] + " " + t["position"] + " " + t["normal"]);
    say("passed " + bullettracepassed((0, -200, 50), (200, -200, 50), false) + " "
        + bullettracepassed((200, 0, 50), (400, 0, 50), false) + " "
        + bullettracepassed((105, 0, 50), (105, 100, 50), false) + " "
        + sighttracepassed((0, -200, 50), (200, -200, 50), false) + " "
        + sighttracepassed((200, 0, 50), (400, 0, 50), false) + " "
        + sighttracepassed((105, 0, 50), (105, 100, 50), false));
    p = level.players[1];
    say("player sight " + sighttracepassed((-100, -300, 30), (100, -300, 30), false) + " "
        + sighttracepassed((-100, -300, 30), (100, -300, 30), true) + " "
        + sighttracepassed((-100, -300, 30), (100, -300, 30), true, p));
    q = level.players[0];
    say("cone " + q sightconetrace((250, 0, 30)) + " " + q sightconetrace((450, 0, 30)) + " "
        + q damageconetrace((250, 0, 30)) + " " + q damageconetrace((450, 0, 30)));
    m = spawn("script_model", (200, 40, 30));
    say("model cone " + m sightconetrace((250, 40, 30)) + " " + m sightconetrace((450, 40, 30)));
    level thread refused("two");
    level thread refused("string");
    level thread refused("level");
    level thread refused("origin");
}

refused(which)
{
    if (which == "two")
        bullettrace((0, 0, 0), (0, 0, 0));
    if (which == "string")
        bullettrace((0, 0, 0), (0, 0, 0), "1");
    if (which == "level")
        level sightconetrace((0, 0, 0));
    if (which == "origin")
        level.players[0] sightconetrace(1);
}
