#!/usr/bin/env python3
"""Covers an X display's screen with a window of one colour, below every
other window, and keeps it there until it is ended (SIGTERM). Under Wine
without a desktop of its own the screen is black wherever no window is, so a
black movie window could not be told from the desktop.

usage: backdrop.py DISPLAY RRGGBB   (for example: :71 3a6ea5)
"""
import ctypes
import signal
import sys

if len(sys.argv) != 3:
    sys.exit(__doc__)


class SetWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
        ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong),
    ]


CW_BACK_PIXEL = 1 << 1
CW_OVERRIDE_REDIRECT = 1 << 9
COPY_FROM_PARENT = 0
INPUT_OUTPUT = 1

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                              ctypes.c_ulong, ctypes.POINTER(SetWindowAttributes)]
x11.XCreateWindow.restype = ctypes.c_ulong
x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XLowerWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(sys.argv[1].encode())
if not display:
    sys.exit("backdrop: cannot open display " + sys.argv[1])
screen = x11.XDefaultScreen(display)
attributes = SetWindowAttributes()
attributes.background_pixel = int(sys.argv[2], 16)
attributes.override_redirect = 1
window = x11.XCreateWindow(display, x11.XDefaultRootWindow(display), 0, 0, x11.XDisplayWidth(display, screen),
                           x11.XDisplayHeight(display, screen), 0, 0, INPUT_OUTPUT, None,
                           CW_BACK_PIXEL | CW_OVERRIDE_REDIRECT, ctypes.byref(attributes))
x11.XStoreName(display, window, b"backdrop")
x11.XMapWindow(display, window)
x11.XLowerWindow(display, window)
x11.XFlush(display)

# The window lasts as long as this connection: wait for the end.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
signal.pause()
