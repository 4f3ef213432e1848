// dialect: cod2
// Arrays, sizes and struct fields through the compiled code.
// expect result: 3 60 abc
// expect: fill: NewArray; StoreLocal 0; Const 0; StoreLocal 1; LoadLocal 1; Const 1; Lt; JumpIfFalse 21; LoadLocal 1; Const 2; Add; Const 3; MulNumber; EnsureArrayLocal 0; LoadLocal 1; StoreIndex; LoadLocal 1; Const 4; Add; StoreLocal 1; Jump 4; LoadLocal 0; Return

fill()
{
	a = [];
	for (i = 0; i < 3; i++)
		a[i] = (i + 1) * 10;
	return a;
}

main()
{
	a = fill();
	total = 0;
	for (i = 0; i < a.size; i++)
		total += a[i];
	level.word = "a";
	level.word += "b";
	level.word += "c";
	return a.size + " " + total + " " + level.word;
}
