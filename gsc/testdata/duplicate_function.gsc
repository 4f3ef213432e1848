// dialect: cod1
// Function names match without regard to case.
// expect error: 9: function foo is defined twice in testdata/duplicate_function

Foo()
{
}

foo()
{
}
