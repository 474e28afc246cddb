<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The core's message domain: the names of the interface languages, each in its own language, in
     every catalogue. Kept by hand: add a language here (and to its own tbcore_<language>.ts) when the
     program gets its catalogues. -->
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>tbcore</name>
    <message>
        <source>en</source>
        <translation>English</translation>
    </message>
    <message>
        <source>de</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>fr</source>
        <translation>Français</translation>
    </message>
</context>
</TS>
