// What the CoD4 bullet trace hits besides the world, in the grenade room
// with the crate models: a player's box only with hitCharacters and not
// when he is the one ignored; a script model on its collision model, its
// floor triangle at the model's origin, with hitCharacters or without; the
// floor below once the model is ignored or deleted (the deletion's
// teardown still to come); a model seen from below, where its triangle
// faces away, is no hit.
// models: crates
// player: 0 200 0 0
// player: 1 0 -300 0
// frames: 2
// expect: frame 1
// expect: frame 2
// expect: player 1 0 0
// expect: player hit 1 (-15.125, -300, 30) (-1, 0, 0) 1
// expect: player ignored 1 0
// expect: crate 1 (160, -90, 20.125) (0, 0, 1) default
// expect: crate characters 1 (160, -90, 20.125)
// expect: crate ignored 0 (160, -90, 0.125003)
// expect: crate below 0 1
// expect: crate deleted 0 (160, -90, 0.125003)

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    precachemodel("crate");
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
    p = level.players[1];
    t = bullettrace((-100, -300, 30), (100, -300, 30), false);
    say("player " + t["fraction"] + " " + isdefined(t["entity"]) + " " + (t["surfacetype"] != "none"));
    t = bullettrace((-100, -300, 30), (100, -300, 30), true);
    say("player hit " + (t["entity"] == p) + " " + t["position"] + " " + t["normal"] + " " + (t["fraction"] < 0.5));
    t = bullettrace((-100, -300, 30), (100, -300, 30), true, p);
    say("player ignored " + t["fraction"] + " " + isdefined(t["entity"]));

    m = spawn("script_model", (150, -100, 20));
    m setmodel("crate");
    t = bullettrace((160, -90, 100), (160, -90, 0), false);
    say("crate " + (t["entity"] == m) + " " + t["position"] + " " + t["normal"] + " " + t["surfacetype"]);
    t = bullettrace((160, -90, 100), (160, -90, 0), true);
    say("crate characters " + (t["entity"] == m) + " " + t["position"]);
    t = bullettrace((160, -90, 100), (160, -90, 0), false, m);
    say("crate ignored " + isdefined(t["entity"]) + " " + t["position"]);
    t = bullettrace((160, -90, 10), (160, -90, 60), false);
    say("crate below " + isdefined(t["entity"]) + " " + t["fraction"]);
    m delete();
    t = bullettrace((160, -90, 100), (160, -90, 0), false);
    say("crate deleted " + isdefined(t["entity"]) + " " + t["position"]);
}
