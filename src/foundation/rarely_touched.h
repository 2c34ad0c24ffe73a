#pragma once
// Large zero-filled buffers that a short run never touches are placed after
// the rest of the program's zero-filled data: the small variables that every
// start touches then share a few pages, rather than each lying on a page of
// its own between the buffers, and the buffers' pages are never faulted in
// by a run that does not use them. Only placement changes.
//     TRELK_RARELY_TOUCHED char buffer[4096];

#define TRELK_RARELY_TOUCHED [[gnu::section(".lbss.trelk")]]
