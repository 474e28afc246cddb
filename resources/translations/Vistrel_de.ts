<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name></name>
    <message>
        <source>Monitor</source>
        <translation>Monitor</translation>
    </message>
</context>
<context>
    <name>AreaWindow</name>
    <message>
        <source>Left</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Top</source>
        <translation>Oben</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Breite</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Höhe</translation>
    </message>
</context>
<context>
    <name>CaptureTrayMenu</name>
    <message>
        <source>Resume recording</source>
        <translation>Aufnahme fortsetzen</translation>
    </message>
    <message>
        <source>Pause recording</source>
        <translation>Aufnahme anhalten</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Aufnahme läuft</translation>
    </message>
    <message>
        <source>Stop recording</source>
        <translation>Aufnahme beenden</translation>
    </message>
</context>
<context>
    <name>CountdownWindow</name>
    <message>
        <source>Press &lt;font color=white&gt;Alt+F2&lt;/font&gt; to FINISH recording</source>
        <translation>Drücken Sie &lt;font color=white&gt;Alt+F2&lt;/font&gt;, um die Aufnahme zu BEENDEN</translation>
    </message>
    <message>
        <source>Press &lt;font color=white&gt;Alt+F1&lt;/font&gt; to PAUSE recording</source>
        <translation>Drücken Sie &lt;font color=white&gt;Alt+F1&lt;/font&gt;, um die Aufnahme ANZUHALTEN</translation>
    </message>
    <message>
        <source>Press &lt;font color=white&gt;%1&lt;/font&gt; to PAUSE recording</source>
        <translation>Drücken Sie &lt;font color=white&gt;%1&lt;/font&gt;, um die Aufnahme ANZUHALTEN</translation>
    </message>
    <message>
        <source>Press &lt;font color=white&gt;%1&lt;/font&gt; to FINISH recording</source>
        <translation>Drücken Sie &lt;font color=white&gt;%1&lt;/font&gt;, um die Aufnahme zu BEENDEN</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>Open Project</source>
        <translation>Projekt öffnen</translation>
    </message>
    <message>
        <source>Tolbek Vistrel files (*.tvlproj)</source>
        <translation>Tolbek-Vistrel-Dateien (*.tvlproj)</translation>
    </message>
    <message>
        <source>The project could not be opened.</source>
        <translation>Das Projekt konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>MediaPlayer</name>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Convert to:</source>
        <translation>Umwandeln in:</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Sichern</translation>
    </message>
    <message>
        <source>Converting to:</source>
        <translation>Umwandlung in:</translation>
    </message>
    <message>
        <source>Time elapsed: </source>
        <translation>Verstrichene Zeit: </translation>
    </message>
    <message>
        <source>Time remaining: </source>
        <translation>Verbleibende Zeit: </translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Error!</source>
        <translation>Fehler!</translation>
    </message>
    <message>
        <source>The recording can&apos;t be played.</source>
        <translation>Die Aufnahme kann nicht abgespielt werden.</translation>
    </message>
    <message>
        <source>Can&apos;t open input file!</source>
        <translation>Die Eingabedatei kann nicht geöffnet werden!</translation>
    </message>
    <message>
        <source>Access denied. Please choose another destination folder</source>
        <translation>Zugriff verweigert. Bitte wählen Sie einen anderen Zielordner</translation>
    </message>
    <message>
        <source>Error during converting</source>
        <translation>Fehler bei der Umwandlung</translation>
    </message>
    <message>
        <source>Conversion failed.</source>
        <translation>Die Umwandlung ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Umwandeln</translation>
    </message>
    <message>
        <source>The recording &quot;%1&quot; cannot be played: the file is missing, empty or damaged.</source>
        <translation>Die Aufnahme „%1“ kann nicht abgespielt werden: Die Datei fehlt, ist leer oder beschädigt.</translation>
    </message>
</context>
<context>
    <name>OutputFailure</name>
    <message>
        <source>The disk is full: no space is left in &quot;%1&quot;.</source>
        <translation>Der Datenträger ist voll: In „%1“ ist kein Platz mehr frei.</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; cannot be written to.</source>
        <translation>In den Ordner „%1“ kann nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>The recording was made without sound, so a preset for sound alone has nothing to convert.</source>
        <translation>Die Aufnahme wurde ohne Ton gemacht, daher hat eine Voreinstellung nur für Ton nichts umzuwandeln.</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Interface Language</source>
        <translation>Sprache der Oberfläche</translation>
    </message>
    <message>
        <source>Directory for captured files</source>
        <translation>Ordner für Aufnahmen</translation>
    </message>
    <message>
        <source>Automatically check for updates</source>
        <translation>Automatisch nach Updates suchen</translation>
    </message>
    <message>
        <source>Send anonymous usage stats to Tolbek</source>
        <translation>Anonyme Nutzungsstatistiken an Tolbek senden</translation>
    </message>
    <message>
        <source>Keyboard
shortcuts</source>
        <translation>Tastatur-
kürzel</translation>
    </message>
    <message>
        <source>Click in the Keyboard Shortcut field and press the key combination that you want to assign to the menu command.</source>
        <translation>Klicken Sie in das Feld des Tastenkürzels und drücken Sie die Tastenkombination, die Sie dem Menübefehl zuweisen möchten.</translation>
    </message>
    <message>
        <source>Start/Stop capture</source>
        <translation>Aufnahme starten/beenden</translation>
    </message>
    <message>
        <source>Pause/Resume capture</source>
        <translation>Aufnahme anhalten/fortsetzen</translation>
    </message>
    <message>
        <source>Default settings</source>
        <translation>Standardeinstellungen</translation>
    </message>
    <message>
        <source>The key combination you have entered is invalid. You must use at least one modifier key with one alphanumeric key.</source>
        <translation>Die eingegebene Tastenkombination ist ungültig. Sie müssen mindestens eine Zusatztaste mit einer alphanumerischen Taste verwenden.</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Capture settings</source>
        <translation>Aufnahmeeinstellungen</translation>
    </message>
    <message>
        <source>Codec:</source>
        <translation>Codec:</translation>
    </message>
    <message>
        <source>Use YUV color space (smaller size, lower quality)</source>
        <translation>YUV-Farbraum verwenden (kleinere Dateien, geringere Qualität)</translation>
    </message>
    <message>
        <source>Maximum capture frame rate</source>
        <translation>Höchste Bildrate der Aufnahme</translation>
    </message>
    <message>
        <source>Output frame size</source>
        <translation>Bildgröße der Ausgabe</translation>
    </message>
    <message>
        <source>Full Size</source>
        <translation>Volle Größe</translation>
    </message>
    <message>
        <source>1/2 Size</source>
        <translation>1/2 Größe</translation>
    </message>
    <message>
        <source>1/4 Size</source>
        <translation>1/4 Größe</translation>
    </message>
    <message>
        <source>Custom size</source>
        <translation>Eigene Größe</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Audio settings</source>
        <translation>Audioeinstellungen</translation>
    </message>
    <message>
        <source>Audio Quality</source>
        <translation>Audioqualität</translation>
    </message>
    <message>
        <source>22.05 kHz, mono, 16-bit</source>
        <translation>22,05 kHz, Mono, 16 Bit</translation>
    </message>
    <message>
        <source>22.05 kHz, stereo, 16-bit</source>
        <translation>22,05 kHz, Stereo, 16 Bit</translation>
    </message>
    <message>
        <source>44.1 kHz, mono, 16-bit</source>
        <translation>44,1 kHz, Mono, 16 Bit</translation>
    </message>
    <message>
        <source>44.1 kHz, stereo, 16-bit</source>
        <translation>44,1 kHz, Stereo, 16 Bit</translation>
    </message>
    <message>
        <source>48 kHz, mono, 16-bit</source>
        <translation>48 kHz, Mono, 16 Bit</translation>
    </message>
    <message>
        <source>48 kHz, stereo, 16-bit</source>
        <translation>48 kHz, Stereo, 16 Bit</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>H.264</source>
        <translation>H.264</translation>
    </message>
    <message>
        <source>Select capture folder</source>
        <translation>Ordner für Aufnahmen wählen</translation>
    </message>
    <message>
        <source>The key combination you have entered is already used as a Tolbek Vistrel shortcut. Please choose a different combination.</source>
        <translation>Die eingegebene Tastenkombination wird bereits als Tastenkürzel von Tolbek Vistrel verwendet. Bitte wählen Sie eine andere Kombination.</translation>
    </message>
    <message>
        <source>The key combination you have entered is already used as a system shortcut. Please choose a different combination.</source>
        <translation>Die eingegebene Tastenkombination wird bereits als Tastenkürzel des Systems verwendet. Bitte wählen Sie eine andere Kombination.</translation>
    </message>
    <message>
        <source>You have set a custom keyboard shortcut that is already registered as a system shortcut and cannot be used. Click Change Shortcuts to set a different shortcut. If you click Continue, the custom shortcut will be inactive.</source>
        <translation>Sie haben ein eigenes Tastenkürzel festgelegt, das bereits als Tastenkürzel des Systems registriert ist und nicht verwendet werden kann. Klicken Sie auf „Kürzel ändern“, um ein anderes Tastenkürzel festzulegen. Wenn Sie auf „Fortfahren“ klicken, bleibt das eigene Tastenkürzel wirkungslos.</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortfahren</translation>
    </message>
    <message>
        <source>Change Shortcuts</source>
        <translation>Kürzel ändern</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>Tolbek::Gui::AlertBox</name>
    <message>
        <source>Continue</source>
        <translation>Fortfahren</translation>
    </message>
    <message>
        <source>Change Shortcuts</source>
        <translation>Kürzel ändern</translation>
    </message>
</context>
<context>
    <name>Tolbek::Vistrel::ApplicationEventFilter</name>
    <message>
        <source>&quot;%1&quot; is not a recording project.</source>
        <translation>„%1“ ist kein Aufnahmeprojekt.</translation>
    </message>
</context>
<context>
    <name>Tolbek::Vistrel::VistrelAppController</name>
    <message>
        <source>You have set a custom keyboard shortcut that is already registered as a system shortcut and cannot be used. Click Change Shortcuts to set a different shortcut. If you click Continue, the custom shortcut will be inactive.</source>
        <translation>Sie haben ein eigenes Tastenkürzel festgelegt, das bereits als Tastenkürzel des Systems registriert ist und nicht verwendet werden kann. Klicken Sie auf „Kürzel ändern“, um ein anderes Tastenkürzel festzulegen. Wenn Sie auf „Fortfahren“ klicken, bleibt das eigene Tastenkürzel wirkungslos.</translation>
    </message>
    <message>
        <source>Invalid destination path. Can&apos;t access the specified output folder</source>
        <translation>Ungültiger Zielpfad. Auf den angegebenen Ausgabeordner kann nicht zugegriffen werden</translation>
    </message>
    <message>
        <source>Recording Stopped</source>
        <translation>Aufnahme beendet</translation>
    </message>
    <message>
        <source>The recording up to that moment was kept.</source>
        <translation>Die Aufnahme bis zu diesem Zeitpunkt wurde gespeichert.</translation>
    </message>
    <message>
        <source>The recording up to that moment was kept in &quot;%1&quot;.</source>
        <translation>Die Aufnahme bis zu diesem Zeitpunkt wurde in „%1“ gespeichert.</translation>
    </message>
    <message>
        <source>The recording stopped because the window being recorded was closed.</source>
        <translation>Die Aufnahme wurde beendet, weil das aufgenommene Fenster geschlossen wurde.</translation>
    </message>
    <message>
        <source>The recording stopped because the audio input device was disconnected.</source>
        <translation>Die Aufnahme wurde beendet, weil das Audio-Eingabegerät getrennt wurde.</translation>
    </message>
    <message>
        <source>The recording stopped because the audio input device &quot;%1&quot; was disconnected.</source>
        <translation>Die Aufnahme wurde beendet, weil das Audio-Eingabegerät „%1“ getrennt wurde.</translation>
    </message>
    <message>
        <source>The recording stopped because the sound server stopped running.</source>
        <translation>Die Aufnahme wurde beendet, weil der Soundserver nicht mehr läuft.</translation>
    </message>
    <message>
        <source>The recording stopped because the disk is full.</source>
        <translation>Die Aufnahme wurde beendet, weil der Datenträger voll ist.</translation>
    </message>
    <message>
        <source>The recording stopped because the disk is full: no space is left in &quot;%1&quot;.</source>
        <translation>Die Aufnahme wurde beendet, weil der Datenträger voll ist: In „%1“ ist kein Platz mehr frei.</translation>
    </message>
    <message>
        <source>The recording stopped because the folder &quot;%1&quot; cannot be written to.</source>
        <translation>Die Aufnahme wurde beendet, weil in den Ordner „%1“ nicht geschrieben werden kann.</translation>
    </message>
    <message>
        <source>The recording stopped because of an error.</source>
        <translation>Die Aufnahme wurde wegen eines Fehlers beendet.</translation>
    </message>
    <message>
        <source>The chosen audio input device is not connected.</source>
        <translation>Das gewählte Audio-Eingabegerät ist nicht angeschlossen.</translation>
    </message>
    <message>
        <source>The audio input device &quot;%1&quot; is not connected.</source>
        <translation>Das Audio-Eingabegerät „%1“ ist nicht angeschlossen.</translation>
    </message>
    <message>
        <source>The sound server is not running.</source>
        <translation>Der Soundserver läuft nicht.</translation>
    </message>
    <message>
        <source>The disk is full: no space is left in &quot;%1&quot;.</source>
        <translation>Der Datenträger ist voll: In „%1“ ist kein Platz mehr frei.</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; cannot be written to.</source>
        <translation>In den Ordner „%1“ kann nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>The output frame size in the settings cannot be recorded. Choose another one in the settings.</source>
        <translation>Die Ausgabebildgröße in den Einstellungen kann nicht aufgenommen werden. Wählen Sie in den Einstellungen eine andere.</translation>
    </message>
    <message>
        <source>The recording could not be started because of an unexpected error.</source>
        <translation>Die Aufnahme konnte wegen eines unerwarteten Fehlers nicht gestartet werden.</translation>
    </message>
    <message>
        <source>The recording stopped because the sound server does not answer.</source>
        <translation>Die Aufnahme wurde beendet, weil der Soundserver nicht antwortet.</translation>
    </message>
    <message>
        <source>The sound server does not answer.</source>
        <translation>Der Soundserver antwortet nicht.</translation>
    </message>
</context>
<context>
    <name>VLMainWindow</name>
    <message>
        <source>Capture Area</source>
        <translation>Aufnahmebereich</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Auswählen</translation>
    </message>
    <message>
        <source>Recording Source</source>
        <translation>Aufnahmequelle</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Volume Audio</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>Aufnahme</translation>
    </message>
    <message>
        <source>Effects</source>
        <translation>Effekte</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Fenster</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Tolbek Vistrel Help</source>
        <translation>Tolbek-Vistrel-Hilfe</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoomen</translation>
    </message>
    <message>
        <source>Use mouse click sound</source>
        <translation>Klickgeräusch der Maus verwenden</translation>
    </message>
    <message>
        <source>Show mouse cursor</source>
        <translation>Mauszeiger zeigen</translation>
    </message>
    <message>
        <source>Highlight cursor</source>
        <translation>Mauszeiger hervorheben</translation>
    </message>
    <message>
        <source>Highlight clicks</source>
        <translation>Klicks hervorheben</translation>
    </message>
    <message>
        <source>Start Recording</source>
        <translation>Aufnahme starten</translation>
    </message>
    <message>
        <source>Stop Recording</source>
        <translation>Aufnahme beenden</translation>
    </message>
    <message>
        <source>Open Captured File</source>
        <translation>Aufnahme öffnen</translation>
    </message>
    <message>
        <source>Select an area to capture</source>
        <translation>Bereich für die Aufnahme auswählen</translation>
    </message>
    <message>
        <source>Close Window</source>
        <translation>Fenster schließen</translation>
    </message>
    <message>
        <source>Bring All to Front</source>
        <translation>Alle nach vorne bringen</translation>
    </message>
    <message>
        <source> About Tolbek Vistrel</source>
        <translation> Über Tolbek Vistrel</translation>
    </message>
    <message>
        <source> Preferences... </source>
        <translation> Einstellungen... </translation>
    </message>
    <message>
        <source> Check for Updates</source>
        <translation> Nach Updates suchen</translation>
    </message>
    <message>
        <source> Hide Tolbek Vistrel</source>
        <translation> Tolbek Vistrel ausblenden</translation>
    </message>
    <message>
        <source> Hide Others</source>
        <translation> Andere ausblenden</translation>
    </message>
    <message>
        <source> Quit Tolbek Vistrel</source>
        <translation> Tolbek Vistrel beenden</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Ganzer Bildschirm</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Widescreen</source>
        <translation>Breitbild</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Geräte</translation>
    </message>
    <message>
        <source>System Sound</source>
        <translation>Systemton</translation>
    </message>
    <message>
        <source>No audio devices are available.</source>
        <translation>Es sind keine Audiogeräte verfügbar.</translation>
    </message>
    <message>
        <source>To record system sound please download Tolbek Aurwick &lt;a href=&quot;%1&quot;&gt;here&lt;/a&gt;.</source>
        <translation>Um den Systemton aufzunehmen, laden Sie bitte Tolbek Aurwick &lt;a href=&quot;%1&quot;&gt;hier&lt;/a&gt; herunter.</translation>
    </message>
    <message>
        <source>No Audio Devices</source>
        <translation>Keine Audiogeräte</translation>
    </message>
    <message>
        <source>Monitor of %1</source>
        <translation>Monitor von %1</translation>
    </message>
</context>
</TS>
