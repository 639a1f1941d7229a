/* SPDX-License-Identifier: MIT */
/* A shared library that loads but holds none of the functions the tools look
   for: copied under the name of libsndfile or libsoxr, it is what a broken
   installation gives the loader. */
int audio_library_stub;
