// The object of the test programs' precompiled headers (support/test_pch.h): it holds nothing else.
