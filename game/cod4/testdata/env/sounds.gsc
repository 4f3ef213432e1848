// The CoD4 sound builtins. playSound on an entity deleted this frame plays
// at (0, 0, 0); playSoundAsMaster finds the alias it allocated (case
// ignored) and sends event 4. playSoundToTeam reaches the live clients
// whose "sessionteam" is the team, less the one left out (an Int third
// argument is ignored, undefined leaves nobody out); its team text is
// exact, and a third argument that is an entity must be a player. A team
// whose players are all spectators gives an empty mask, still queued.
// frames: 4
// expect: frame 1
// expect: frame 2
// expect: crate 75
// expect: error needs an entity receiver
// expect: error takes a sound alias
// expect: event 3 kind 0 datum 0 parm 1 at 0 0 0
// expect: event 4 kind 0 datum 0 parm 2 at 4 5 6
// expect: event 4 kind 0 datum 0 parm 2 at 4 5 6
// expect: event 3 kind 0 datum 0 parm 1 at 4 5 6
// expect: sound 1 snd_a
// expect: sound 2 snd_b
// expect: frame 3
// expect: error Illegal team string 'none'. Must be allies, or axis.
// expect: error Illegal team string 'Axis'. Must be allies, or axis.
// expect: error playSoundToTeam takes a team
// expect: error entity 75 is not a player
// expect: event 3 kind 4 datum 5 parm 3 at 4 5 6
// expect: event 3 kind 4 datum 1 parm 3 at 4 5 6
// expect: event 3 kind 4 datum 2 parm 3 at 4 5 6
// expect: event 3 kind 4 datum 5 parm 3 at 4 5 6
// expect: sound 3 snd_c
// expect: frame 4
// expect: event 3 kind 4 datum 0 parm 3 at 4 5 6

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    level.joined = 0;
    level.teams[0] = "axis";
    level.teams[1] = "allies";
    level.teams[2] = "axis";
}

say(text)
{
    setdvar("said", getdvar("said") + text + ";");
}

CodeCallback_PlayerConnect()
{
    self.sessionteam = level.teams[level.joined];
    level.players[level.joined] = self;
    level.joined = level.joined + 1;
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
    gone = spawn("script_origin", (1, 2, 3));
    gone delete();
    gone playsound("snd_a");
    crate = spawn("script_model", (4, 5, 6));
    say("crate " + crate getentitynumber());
    crate playsoundasmaster("snd_b");
    crate playsoundasmaster("SND_B");
    crate playsound("snd_a");
    level thread sound_on_level();
    level thread sound_not_a_string(crate);
    wait 0.05;
    crate playsoundtoteam("snd_c", "axis");
    crate playsoundtoteam("snd_c", "axis", level.players[2]);
    crate playsoundtoteam("snd_c", "allies", undefined);
    crate playsoundtoteam("snd_c", "axis", 5);
    level thread team_none(crate);
    level thread team_capital(crate);
    level thread team_not_a_string(crate);
    level thread team_left_out_not_a_player(crate);
    wait 0.05;
    for (i = 0; i < 3; i++)
        level.players[i].sessionteam = "spectator";
    crate playsoundtoteam("snd_c", "axis");
}

sound_on_level()
{
    level playsound("snd_a");
}

sound_not_a_string(e)
{
    e playsound(3);
}

team_none(e)
{
    e playsoundtoteam("snd_c", "none");
}

team_capital(e)
{
    e playsoundtoteam("snd_c", "Axis");
}

team_not_a_string(e)
{
    e playsoundtoteam("snd_c", 1);
}

team_left_out_not_a_player(e)
{
    e playsoundtoteam("snd_c", "axis", e);
}
