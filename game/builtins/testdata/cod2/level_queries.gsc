// The CoD2 string, entity-number, level and trigger-claim builtins: texts
// cut, folded and tokenised; the entity of a number and the world's
// number; the level's start time and north; a physics trace without a
// clip map; claims and releases of the use trigger, and a claim of a
// trigger that is no use trigger.
// frames: 0
// expect: strtok 2 a b
// expect: strtok empty 0 whole abc
// expect: tolower mixed_1
// expect: issubstr 101
// expect: getsubstr [cd] [abc] [] [bc]
// expect: isstring 1000
// expect: self 1 world 1022
// expect: none 000
// expect: start 305419896 north 0
// expect: physics (10, 20, 30)
// expect: error trigger entity must be of type trigger_use or trigger_use_touch
// expect: slots 0 0 0 0 0 0 0 0
// expect: cs 7 defaultweapon_mp
// expect: cs 8 300000000000000000000000000000000

main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    tokens = strtok("a,,b,", ",");
    println("strtok ", tokens.size, " ", tokens[0], " ", tokens[1]);
    println("strtok empty ", strtok("", ",").size, " whole ", strtok("abc", "")[0]);
    println("tolower ", tolower("MiXeD_1"));
    println("issubstr ", issubstr("Hello", "ell"), issubstr("Hello", "ELL"), issubstr("Hello", ""));
    println("getsubstr [", getsubstr("abcdef", 2, 4), "] [", getsubstr("abc", -5, 99), "] [", getsubstr("abc", 3, 1), "] [", getsubstr("abc", 1), "]");
    println("isstring ", isstring("x"), isstring(&"LOC"), isstring(1), isstring());
    println("self ", getentbynum(self getentitynumber()) == self, " world ", worldentnumber());
    println("none ", isdefined(getentbynum(1000)), isdefined(getentbynum(-1)), isdefined(getentbynum(5000)));
    println("start ", getstarttime(), " north ", getnorthyaw());
    println("physics ", physicstrace((0, 0, 0), (10, 20, 30)));
    use = getent("use", "targetname");
    self clientclaimtrigger(use);
    self clientclaimtrigger(use);
    self clientreleasetrigger(use);
    self clientreleasetrigger(use);
    self clientclaimtrigger(use);
    thread claim_errors(self);
}

claim_errors(player)
{
    player clientclaimtrigger(getent("many", "targetname"));
}
