#!/usr/bin/env python3
"""Moves the pointer and presses its buttons on an X display through the
XTEST extension, as a user's mouse would.

usage: pointer.py DISPLAY ACTION...
  move X Y     put the pointer at X, Y (screen pixels)
  glide X Y    move there in small steps, as a hand would while dragging
  down N       press button N (1 left, 2 middle, 3 right)
  up N         release button N
  click N      press and release button N
  wait MS      pause for MS milliseconds
for example: pointer.py :71 move 512 384 click 3
"""
import ctypes
import sys
import time

args = sys.argv[2:]
if len(sys.argv) < 3:
    sys.exit(__doc__)
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(sys.argv[1].encode())
if not display:
    sys.exit("pointer: cannot open display " + sys.argv[1])


def pointer_position():
    root, child = ctypes.c_ulong(), ctypes.c_ulong()
    rx, ry, wx, wy = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    mask = ctypes.c_uint()
    x11.XQueryPointer(display, x11.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(child),
                      ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
    return rx.value, ry.value


def move(x, y):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)
    time.sleep(0.05)


def button(number, pressed):
    xtst.XTestFakeButtonEvent(display, number, 1 if pressed else 0, 0)
    x11.XFlush(display)
    time.sleep(0.1)


def take(count):
    global args
    if len(args) < count:
        sys.exit("pointer: missing arguments\n" + __doc__)
    taken, args = args[:count], args[count:]
    return taken


while args:
    action = take(1)[0]
    if action == "move":
        x, y = (int(v) for v in take(2))
        move(x, y)
    elif action == "glide":
        x, y = (int(v) for v in take(2))
        fx, fy = pointer_position()
        steps = max(1, max(abs(x - fx), abs(y - fy)) // 8)
        for i in range(1, steps + 1):
            move(fx + (x - fx) * i // steps, fy + (y - fy) * i // steps)
    elif action in ("down", "up"):
        button(int(take(1)[0]), action == "down")
    elif action == "click":
        number = int(take(1)[0])
        button(number, True)
        button(number, False)
    elif action == "wait":
        time.sleep(int(take(1)[0]) / 1000)
    else:
        sys.exit("pointer: unknown action " + action + "\n" + __doc__)
x11.XCloseDisplay(display)
