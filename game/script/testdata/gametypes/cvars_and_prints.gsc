// A gametype that reads and sets cvars and prints. Cvar names are found
// ignoring case, numbers read leniently, a serverinfo cvar keeps a value the
// server already had, fs_game stays as the server set it, and logprint
// prints its text as println does (its closing newline ends the line).
// cvar: sv_hostname Golden Server
// cvar: scr_kills 12abc
// cvar: scr_motd hello
// cvar: fs_game mymod
// frames: 2
// expect: hostname Golden Server
// expect: kills 12
// expect: unset [] 0
// expect: Undefined5
// expect: set 25
// expect: motd hello
// expect: new serverinfo 1
// expect: fs_game mymod
// expect: K;3;winner
// expect: frame 1
// expect: frame 2
// expect: after wait 25 1
main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    println("hostname ", getcvar("SV_HOSTNAME"));
    println("kills ", getcvarint("scr_kills"));
    println("unset [", getcvar("scr_nothing"), "] ", getcvarint("scr_nothing"));
    println(undefined, 5);
    setcvar("scr_limit", 25);
    println("set ", getcvar("scr_limit"));
    makecvarserverinfo("scr_motd", "bye");
    println("motd ", getcvar("scr_motd"));
    makecvarserverinfo("scr_new", "1");
    println("new serverinfo ", getcvar("scr_new"));
    setcvar("fs_game", "other");
    println("fs_game ", getcvar("fs_game"));
    logprint("K;" + 3 + ";winner\n");
    wait 0.05;
    println("after wait ", getcvarint("scr_limit"), " ", getcvarint("scr_new"));
}
