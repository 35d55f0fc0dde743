// SPDX-License-Identifier: Apache-2.0
// The translation unit beside which the tests' precompiled headers are made
// (tests/CMakeLists.txt, orvel_test_headers); it holds no code of its own.
