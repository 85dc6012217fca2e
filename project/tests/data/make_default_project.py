#!/usr/bin/env python3
"""Writes the document a new project saves (no transitions library, no
language file) from the lists of defaults: header, option defaults in
order, project name, the two button lists, the shadows, then the empty
store of transitions. Usage: make_default_project.py OUTPUT"""
import sys

HEADER = [
    ("filetype", "Project file of Xylomar"),
    ("CreationTool", "Xylomar 1.0"),
    ("XylVersion", "1.0 "),  # version, build, blank, empty pre-release label
    ("globalversion", "1"),
    ("minorversion", "33"),
    ("type", "save"),
    ("PathToButtons", ""),
]

DEFAULTS = """:virt:virtdefduration:5000|::DefDuration:5000|::opt_repeat:Close|::opt_manualshow:0|
::opt_synchpermitcontrol:1|::opt_exitonmove:0|::opt_lockwheel:1|::opt_leftmouse:None|
::opt_rightmouse:Next slide|::opt_hidecursor:2|::opt_hc2_hideinterval:3|::opt_fcp:1|
::opt_nav_schema:Video style|::opt_hidenavbar:1|::opt_nav_hideinterval:3|::opt_nav_fadein:200|
::opt_nav_hidefadeout:300|::opt_nav_viewscale:9|::opt_nav_usevideoscale:0|::opt_nav_offset:1.5|
::opt_cp:Bottom|::opt_nav_hue:0|::opt_nav_wndbottom:1|::opt_nav_showbg:1|::opt_nav_videoexit:1|
::AspectRatio:|::opt_scr_full:1|::opt_scr_width:1920|::opt_scr_height:1080|::opt_scr_hidercolor:0|
::opt_withoutborder:0|::opt_scr_caption:|::opt_scr_unsharpamount:0|::opt_bstyle:1|::opt_bstyle=1:1|
::opt_bstyle=3|::opt_bstyle=2|::opt_bfn:|::opt_bcolor:0|::opt_bcolor1:16711680|::opt_bcolor2:0|
::opt_bcolorStyle:0|::opt_bsize:100|::opt_scrpercent:100|::opt_slidemode:0|::Comment_DefText:|
::Comment_FontName:Arial|::Comment_FontStyle:|::Comment_FontColor:16777215|::Comment_LineHeight:4|
::Comment_Align:Center|::Comment_LinesSpacing:0|::Comment_Offset:3|::Comment_Position:Top|
::opt_useicon:0|::opt_iconfn1:|::opt_syncmode:1|::opt_pausewheninactive:1|::opt_logo:0|::opt_logo_fn:|
::opt_logo_pos:7|::opt_logo_opacity:100|::opt_logo_offset:20|::opt_logo_size:30|::opt_usepass:0|
::opt_Pass:|::opt_runapponexit:0|::opt_runapponexitfn:|::opt_runapponexitiflastslide:1|
::opt_runapponexitiflastslide=1:1|::opt_runapponexitiflastslide=0:|::opt_lockf1:0|::IsTemplate:0|
::opt_exportaudiotracks:0|::opt_exportaudiotracksbitrate:256|::style_name:My style|
::style_category:User styles|::style_author:|::style_useaspect:0|::style_guid:|::opt_prog_voicefolder:|
::opt_locktrackofslides:0|::opt_exefn:|::opt_exezipfn:|::opt_scrfn:|::opt_macfolder:"""

SHADOWS = """::Comment_ShadowEnable:1|::Comment_ShadowColor:0|::Comment_ShadowAngle:45|
::Comment_ShadowDistance:1.5|::Comment_ShadowSize:16|::Comment_ShadowOpacity:59|
::Comment_ShadowSpreadIndex:0|::opt_global_ShadowEnable:0|::opt_global_ShadowColor:0|
::opt_global_ShadowAngle:45|::opt_global_ShadowDistance:1.5|::opt_global_ShadowSize:16|
::opt_global_ShadowOpacity:59|::opt_global_ShadowSpreadIndex:0"""


def descriptors(text):
    return [d.strip() for d in text.replace("\n", "").split("|")]


def write_default(keys, descriptor):
    section, rest = descriptor[1:].split(":", 1)
    key, has_default, default = rest.partition(":")
    if "=" in key:  # a test descriptor: key := value when its default is 1
        key, value = key.split("=", 1)
        if has_default and default == "1":
            keys[key] = value
        return
    if section == "virt":  # the default slide time in its stored key
        key = "DefDuration"
    if key == "opt_bcolorStyle":  # stored one higher than it reads
        default = str(int(default) + 1)
    keys[key] = default


def main():
    keys = dict(HEADER)  # insertion order is the file's order
    for d in descriptors(DEFAULTS):
        write_default(keys, d)
    keys["projectname"] = ""
    for prefix, count_key, items in (
        ("opt_newnavbutton", "opt_newnavbuttons_count", ["home", "pause", "print"]),
        ("opt_cpbutton_def", "opt_cpbuttons_def_count", ["help", "exit", "backward", "forward"]),
    ):
        keys[count_key] = str(len(items))
        for i, item in enumerate(items, 1):
            keys[prefix + str(i)] = item
    for d in descriptors(SHADOWS):
        write_default(keys, d)
    lines = ["[Main]"] + [k + "=" + v for k, v in keys.items()]
    # The transitions store: its default time is empty without a library.
    lines += ["object TheEffect:AnEffect", "  time=", "end", ""]
    with open(sys.argv[1], "wb") as out:
        out.write(b"\xef\xbb\xbf" + "".join(l + "\r\n" for l in lines).encode("utf-8"))


main()
