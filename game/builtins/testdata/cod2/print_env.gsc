// CoD2 prints, sounds, fog and script files from the gametype: the bold
// print ("g") and the client prints ("f") reach the connected player,
// soundExists answers 1 for any alias but the empty one, the debug and sound
// mix names do nothing, a file the level does not hold does not open and
// none opens to write, and the fog and print errors are reported while the
// thread runs on.
// frames: 1
// expect: sound 1 0
// expect: file -1 -1
// expect: main done
// expect: error setCullFog takes six arguments
// expect: error setExpFog: distance must be greater than 0 and less than 1
// expect: error clientPrint needs a player and a message
// expect: cmd 0 g "PE_BOLD"
// expect: cmd 0 g "PE_YOU"
// expect: cmd 0 f "PE_ALL"
// expect: cmd 0 f "PE_ONLY"
// expect: frame 1
// expect: slots 0 0 0 0 0 0 0 0
// expect: cs 7 defaultweapon_mp
// expect: cs 8 300000000000000000000000000000000
main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    print("debug");
    line((0, 0, 0), (1, 1, 1));
    assert(0);
    assertex(0, "x");
    assertmsg("x");
    setcullfog(0, 2000, 0.5, 0.5, 0.5, 1);
    setexpfog(0.001, 1, 1, 1, 0);
    ambientplay("amb");
    ambientstop(1);
    println("sound ", soundexists("weap_fire"), " ", soundexists(""));
    println("file ", openfile("scriptdata/none.csv", "read"), " ", openfile("scriptdata/none.csv", "write"));
    setcullfog(0, 2000, 0.5, 0.5, 0.5);
    setexpfog(1, 0, 0, 0, 0);
    clientprint();
    println("main done");
}

connected()
{
    iprintlnbold(&"PE_BOLD");
    self iprintlnbold(&"PE_YOU");
    allclientsprint(&"PE_ALL");
    clientprint(self, &"PE_ONLY");
    self setreverb("snd_enveffectsprio_level", "stoneroom", 1, 0.5, 0);
    self deactivatereverb("snd_enveffectsprio_level", 0);
    self playsoundasmaster("amb");
}
