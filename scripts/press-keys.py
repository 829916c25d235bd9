#!/usr/bin/env python3
"""Presses keys on an X display's keyboard through the XTEST extension.

usage: press-keys.py DISPLAY KEYSYM...   (for example: :71 Escape, or :71 s e c Return)
"""
import ctypes
import sys
import time

if len(sys.argv) < 3:
    sys.exit(__doc__)
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(sys.argv[1].encode())
if not display:
    sys.exit("press-keys: cannot open display " + sys.argv[1])
for name in sys.argv[2:]:
    key = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    xtst.XTestFakeKeyEvent(display, key, 1, 0)
    x11.XFlush(display)
    time.sleep(0.05)
    xtst.XTestFakeKeyEvent(display, key, 0, 0)
    x11.XFlush(display)
    time.sleep(0.05)
x11.XCloseDisplay(display)
