<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>Tolbek::Gui::AboutBoxDialog</name>
    <message>
        <source>&lt;h3&gt;%1&lt;/h3&gt;&lt;p&gt;&lt;a href=&quot;%2&quot;&gt;%2&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;h3&gt;%1&lt;/h3&gt;&lt;p&gt;&lt;a href=&quot;%2&quot;&gt;%2&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>À propos de %1</translation>
    </message>
</context>
<context>
    <name>Tolbek::Gui::Application</name>
    <message>
        <source>No folder is chosen.</source>
        <translation>Aucun dossier n&apos;est choisi.</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; does not exist.</source>
        <translation>Le dossier «&#xa0;%1&#xa0;» n&apos;existe pas.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a folder.</source>
        <translation>«&#xa0;%1&#xa0;» n&apos;est pas un dossier.</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; cannot be written to.</source>
        <translation>Impossible d&apos;écrire dans le dossier «&#xa0;%1&#xa0;».</translation>
    </message>
</context>
<context>
    <name>Tolbek::Gui::DialogPresenter</name>
    <message>
        <source>Projects (*.%1)</source>
        <translation>Projets (*.%1)</translation>
    </message>
</context>
<context>
    <name>Tolbek::Gui::HotkeyRecordButton</name>
    <message>
        <source>…</source>
        <translation>…</translation>
    </message>
</context>
<context>
    <name>Tolbek::Gui::PresetDialog</name>
    <message>
        <source>Conversion presets</source>
        <translation>Préréglages de conversion</translation>
    </message>
    <message>
        <source>Preset</source>
        <translation>Préréglage</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom&#xa0;:</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>Format&#xa0;:</translation>
    </message>
    <message>
        <source>Video codec:</source>
        <translation>Codec vidéo&#xa0;:</translation>
    </message>
    <message>
        <source>Frame size:</source>
        <translation>Taille de l&apos;image&#xa0;:</translation>
    </message>
    <message>
        <source>x</source>
        <comment>between the width and the height</comment>
        <translation>x</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Video bit rate:</source>
        <translation>Débit vidéo&#xa0;:</translation>
    </message>
    <message>
        <source> kbit/s</source>
        <translation> kbit/s</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatique</translation>
    </message>
    <message>
        <source>Sound codec:</source>
        <translation>Codec audio&#xa0;:</translation>
    </message>
    <message>
        <source>Sample rate:</source>
        <translation>Fréquence d&apos;échantillonnage&#xa0;:</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Canaux&#xa0;:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Aucun</translation>
    </message>
    <message>
        <source>%1 Hz</source>
        <translation>%1 Hz</translation>
    </message>
    <message>
        <source>Mono</source>
        <translation>Mono</translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation>Stéréo</translation>
    </message>
    <message>
        <source>The preset needs a name.</source>
        <translation>Le préréglage doit avoir un nom.</translation>
    </message>
    <message>
        <source>The preset needs a video or a sound codec.</source>
        <translation>Le préréglage doit avoir un codec vidéo ou audio.</translation>
    </message>
    <message>
        <source>This format holds sound only: choose no video codec.</source>
        <translation>Ce format ne contient que du son&#xa0;: ne choisissez pas de codec vidéo.</translation>
    </message>
    <message>
        <source>%1 (custom)</source>
        <translation>%1 (personnalisé)</translation>
    </message>
</context>
<context>
    <name>Tolbek::Gui::PresetTreeWidget</name>
    <message>
        <source>Video</source>
        <translation>Vidéo</translation>
    </message>
    <message>
        <source>Sound only</source>
        <translation>Son uniquement</translation>
    </message>
    <message>
        <source>High definition</source>
        <translation>Haute définition</translation>
    </message>
    <message>
        <source>My presets</source>
        <translation>Mes préréglages</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Autres</translation>
    </message>
    <message>
        <source>Recently used</source>
        <translation>Utilisés récemment</translation>
    </message>
    <message>
        <source>By purpose</source>
        <translation>Par usage</translation>
    </message>
    <message>
        <source>By format</source>
        <translation>Par format</translation>
    </message>
</context>
<context>
    <name>Tolbek::Gui::UpdateManager</name>
    <message>
        <source>The update server cannot be reached. Please try again later.</source>
        <translation>Le serveur de mises à jour est injoignable. Veuillez réessayer plus tard.</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Rechercher des mises à jour</translation>
    </message>
</context>
</TS>
