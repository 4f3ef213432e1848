// A player's stats by index: bytes at index + 4, integers from offset 2004,
// 3498 and 3499 accepted but never stored. A change is mirrored to its
// client as N; an equal value or an unstored index sends nothing.
// developer_script refuses setstat only when it reads as a non-zero number,
// and setstat asks about the player and developer_script before its
// arguments. Client 3's slot counts as free. Faults end their own threads.
// free slot: 3
// block: 0 9 9
// block: 0 2004 251
// block: 0 2005 255
// block: 0 2006 255
// block: 0 2007 255
// block: 1 9 7
// block: 1 10 0
// frames: 3
// expect: frame 1
// expect: frame 2
// expect: get 200 305419896 -7 0 0
// expect: set 255 -5 0 0
// expect: p1 0
// expect: command 0 N 5 255
// expect: command 0 N 2000 -5
// expect: command 1 N 5 7
// expect: command 1 N 5 6
// expect: command 1 N 5 7
// expect: frame 3
// expect: dev 9
// expect: error getstat: invalid index 3500
// expect: error getstat: invalid index 4294967295
// expect: error getStat takes an int
// expect: error getStat takes an int
// expect: error getstat: called on a disconnected player
// expect: error getstat: entity must be a player entity
// expect: error needs an entity receiver
// expect: error setstat: index 5 is a byte value, and you're trying to set it to 256
// expect: error setstat: index 5 is a byte value, and you're trying to set it to -1
// expect: error setstat: invalid index 3500
// expect: error setstat: takes 2 arguments, got 1.
// expect: error setStat takes two ints
// expect: error setstat: entity must be a player entity
// expect: error setstat: developer_script is false.
// expect: error setstat: developer_script is false.
// expect: error setstat: developer_script is false.
// expect: command 0 N 5 9

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    level.joined = 0;
    level.players = [];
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
    wait 0.05;
    say("get " + p0 getstat(1999) + " " + p0 getstat(2000) + " " + p0 getstat(3497) + " " + p0 getstat(3498) + " " + p0 getstat(3499));
    p0 setstat(5, 255);
    p0 setstat(5, 255);
    p0 setstat(2000, -5);
    p0 setstat(3499, 7);
    p0 setstat(3498, 7);
    say("set " + p0 getstat(5) + " " + p0 getstat(2000) + " " + p0 getstat(3499) + " " + p0 getstat(3498));
    say("p1 " + p1 getstat(5));
    p1 setstat(5, 7);
    setdvar("developer_script", "abc");
    p1 setstat(5, 6);
    setdvar("developer_script", "");
    p1 setstat(5, 7);
    setdvar("developer_script", "0");
    p1 setstat(5, 7);
    wait 0.05;
    p0 thread get_index(3500);
    p0 thread get_index(-1);
    p0 thread get_index(1.0);
    p0 thread get_nothing();
    level.players[3] thread get_index(5);
    spawn("script_origin", (0, 0, 0)) thread get_index(5);
    level thread get_index(5);
    p0 thread set_stat(5, 256);
    p0 thread set_stat(5, -1);
    p0 thread set_stat(3500, 1);
    p0 thread set_one(5);
    p0 thread set_stat(5, 1.0);
    spawn("script_origin", (0, 0, 0)) thread set_one(5);
    setdvar("developer_script", "1");
    p0 thread set_stat(5, 9);
    setdvar("developer_script", " +1 ");
    p0 thread set_one(5);
    setdvar("developer_script", "-3");
    p0 thread set_stat(5, 9);
    setdvar("developer_script", "99999999999");
    p0 setstat(5, 9);
    say("dev " + p0 getstat(5));
}

get_index(i)
{
    v = self getstat(i);
}

get_nothing()
{
    v = self getstat();
}

set_stat(i, v)
{
    self setstat(i, v);
}

set_one(i)
{
    self setstat(i);
}
