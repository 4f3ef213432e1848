// String tables searched by column with ASCII case folded on both sides:
// the first matching row wins, the returned cell keeps its case, absent
// search cells are never found, numbers match the cell of their text, and
// columns out of range give "". The table name is found in any case; a
// missing table is named lower-cased. Then texts taken apart and array
// keys newest first. Faults end their own threads.
// frames: 3
// expect: frame 1
// expect: frame 2
// expect: rank [Private] [Private] [MP_Rank]
// expect: cols [] [] [] []
// expect: absent [] [Five]
// expect: numbers [Five] [] [x] []
// expect: istring 0 Private
// expect: unlocks [d] [b]
// expect: strtok 2 a b
// expect: strtok empty 0 whole 1 abc
// expect: strtok long 3 x y z
// expect: tolower [éBC] [ébc]
// expect: issubstr 1 0 1 1
// expect: getsubstr [cd] [abc] [] [abc] [bc]
// expect: cut [abc�]
// expect: keys 3 2 1 0
// expect: mixed 2 b a
// expect: frame 3
// expect: error string table mp/missing.csv is not loaded
// expect: error tableLookup takes a table, a column, a value and a column
// expect: error tableLookup takes a table, a column, a value and a column
// expect: error tableLookup's search column is an int
// expect: error tableLookup's result column is an int
// expect: error tableLookup's value is a string or a number
// expect: error strTok takes two strings
// expect: error toLower takes a string
// expect: error isSubStr takes two strings
// expect: error getSubStr takes a string
// expect: error getSubStr takes int bounds
// expect: error getSubStr takes int bounds
// expect: error getArrayKeys takes an array

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    level.joined = 0;
}

say(text)
{
    setdvar("said", getdvar("said") + text + ";");
}

CodeCallback_PlayerConnect()
{
    level.joined = level.joined + 1;
    if (level.joined == 6)
        level thread cases();
}

look(search, value, result)
{
    return "[" + tablelookup("mp/RankTable.csv", search, value, result) + "]";
}

cases()
{
    wait 0.05;
    say("rank " + look(1, "mp_rank", 2) + " " + look(1, "MP_RANK", 2) + " [" + tablelookup("MP/RANKTABLE.CSV", 1, "mp_rank", 1) + "]");
    say("cols " + look(-1, "0", 2) + " " + look(3, "0", 2) + " " + look(1, "mp_rank", 3) + " " + look(1, "mp_rank", -1));
    say("absent " + look(1, "undefined", 2) + " " + look(1, "", 2));
    say("numbers " + look(0, 5, 2) + " " + look(0, "5 ", 2) + " " + look(0, 1.5, 1) + " " + look(0, 1.5, 2));
    s = tablelookupistring("mp/ranktable.csv", 0, 0, 2);
    say("istring " + isstring(s) + " " + tablelookup("mp/ranktable.csv", 0, 0, 2));
    say("unlocks [" + tablelookup("mp/unlocks.csv", 0, "C", 1) + "] [" + tablelookup("mp/unlocks.csv", 1, "B", 1) + "]");
    tokens = strtok("a,,b,", ",");
    say("strtok " + tokens.size + " " + tokens[0] + " " + tokens[1]);
    whole = strtok("abc", "");
    say("strtok empty " + strtok("", ",").size + " whole " + whole.size + " " + whole[0]);
    long = strtok("x;y:z", "0123456789abcdef;:!?");
    say("strtok long " + long.size + " " + long[0] + " " + long[1] + " " + long[2]);
    say("tolower [" + "éBC" + "] [" + tolower("éBC") + "]");
    say("issubstr " + issubstr("Hello", "ell") + " " + issubstr("Hello", "ELL") + " " + issubstr("Hello", "") + " " + issubstr("", ""));
    say("getsubstr [" + getsubstr("abcdef", 2, 4) + "] [" + getsubstr("abc", -5, 99) + "] [" + getsubstr("abc", 3, 1) + "] [" + getsubstr("abc") + "] [" + getsubstr("abc", 1) + "]");
    say("cut [" + getsubstr("abcé", 0, 4) + "]");
    list = [];
    list[0] = "x";
    list[1] = "y";
    list[2] = "z";
    keys = getarraykeys(list);
    say("keys " + keys.size + " " + keys[0] + " " + keys[1] + " " + keys[2]);
    mixed = [];
    mixed["a"] = 1;
    mixed["b"] = 2;
    keys = getarraykeys(mixed);
    say("mixed " + keys.size + " " + keys[0] + " " + keys[1]);
    wait 0.05;
    level thread missing();
    level thread lookup_short();
    level thread lookup_table_int();
    level thread lookup_float_column();
    level thread lookup_float_result();
    level thread lookup_struct_value();
    level thread strtok_int();
    level thread tolower_loc();
    level thread issubstr_one();
    level thread getsubstr_int();
    level thread getsubstr_float();
    level thread getsubstr_float_end();
    level thread keys_of_string();
}

missing()
{
    v = tablelookup("MP/Missing.csv", 0, "a", 1);
}

lookup_short()
{
    v = tablelookup("mp/unlocks.csv", 0, "a");
}

lookup_table_int()
{
    v = tablelookup(5, 0, "a", 1);
}

lookup_float_column()
{
    v = tablelookup("mp/unlocks.csv", 0.0, "a", 1);
}

lookup_float_result()
{
    v = tablelookup("mp/unlocks.csv", 0, "a", 1.0);
}

lookup_struct_value()
{
    v = tablelookup("mp/unlocks.csv", 0, level, 1);
}

strtok_int()
{
    v = strtok("a", 1);
}

tolower_loc()
{
    v = tolower(&"LOC");
}

issubstr_one()
{
    v = issubstr("a");
}

getsubstr_int()
{
    v = getsubstr(5, 1);
}

getsubstr_float()
{
    v = getsubstr("abc", 1.0, 2);
}

getsubstr_float_end()
{
    v = getsubstr("abc", 1, 2.0);
}

keys_of_string()
{
    v = getarraykeys("abc");
}
