// The exactness note: why the fast sweep's lanes give the straightforward sweep's results bit for bit.
//
// The kernel's steps cite these identities by their labels, "(I1)" to "(I4)"; nothing here is code.
//
// Each lane is one voxel and performs exactly the scalar operations of the straightforward sweep,
// in the same order: widen float to double, operate in double, round to float where the scalar
// code rounds. The lanes read the host's int16 values and widen them to float in registers; every
// int16 is exactly a float, so they see the very floats a single-precision copy of the values
// would hold. Every other step keeps the scalar code's double operations, including double square
// root, the rounding of every other running sum after each addition and the autocorrelation sums.
//
// With p = 24 significand bits of float and 53 of double, 53 >= 2p + 2, so rounding an exact
// result first to double and then to float equals rounding it to float once, for + - * / and sqrt:
//
//  (I1) float(double(a) op double(b)) == a op b in float, for floats a and b and op one of + - /.
//       Used for the running sums of the raw and of the standardised series and for the centred
//       values x - mean, which the lanes compute in float.
//  (I2) For a float s, double(s) > 0.01 exactly when s > 0.01f: 0.01f lies below 0.01 and the
//       next float above it lies above 0.01, so no float falls between.
//  (I3) If mean/2 <= x <= 2 mean (floats, mean > 0), x - mean is exact in float (Sterbenz), so
//       double(x) - double(mean) is that float and single((x - mean) / sd) is x - mean divided
//       by sd in float, by (I1). The float difference c = x - mean proves it cheaply: if
//       |c| < mean/2 then x is in that range (x < mean/2 would round c to -mean/2 or below, and
//       x > 2 mean would round it to mean or above, both exact floats). A volume takes this path
//       only when every assessed lane passes; otherwise it divides in double like the scalar code.
//  (I4) Rounding a double y to float and back equals clearing its low 29 significand bits with
//       round-to-nearest-even (add 2^28 - 1 plus bit 29, then mask), as long as float(y) is a
//       normal number: |y| in [2^-126, 2^127), or y = 0. Every running sum of squared deviations
//       of int16 values from their float mean m stays there. The sum of the values is a whole
//       number, so m is 0 or at least 2^-31 in magnitude (at most 2^31 volumes); a nonzero
//       deviation x - m is then at least 2^-31 (x = 0), 1/2 (|m| < 1/2, x != 0) or 2^-24 (both
//       multiples of 2^-24 when |m| >= 1/2). So a nonzero sum, which never decreases, is at
//       least 2^-62; and none exceeds 2^64, since a rounded addition adds at most twice its term,
//       and there are fewer than 2^31 terms of at most 2^32 each.
#pragma once
