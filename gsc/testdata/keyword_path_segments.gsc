// dialect: cod2
// A keyword may stand as a folder of a script path after a backslash, as in
// the rules\default scripts of released mods: in includes, calls, threaded
// calls and function references.
// expect result: 20 20 20 20
// expect: main: Call testdata/rules/default::cvars 0 thread; Pop; Const 0; StoreLocal 0; Call testdata/rules/default::cvars 0; Const 1; Add; LoadLocal 0; CallPtr 0; Add; Const 2; Add; Call testdata/rules/default::cvars 0; Add; Const 3; Add; Call testdata/rules/default::cvars 0; Add; Return

#include testdata\rules\default;

main()
{
	thread testdata\rules\default::cvars();
	f = testdata\Rules\DEFAULT::cvars;
	return testdata\rules\default::cvars() + " " + [[f]]() + " " + cvars() + " " + testdata\rules\Default::Cvars();
}
