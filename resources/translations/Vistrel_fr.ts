<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name></name>
    <message>
        <source>Monitor</source>
        <translation>Écran</translation>
    </message>
</context>
<context>
    <name>AreaWindow</name>
    <message>
        <source>Left</source>
        <translation>Gauche</translation>
    </message>
    <message>
        <source>Top</source>
        <translation>Haut</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Largeur</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Hauteur</translation>
    </message>
</context>
<context>
    <name>CaptureTrayMenu</name>
    <message>
        <source>Resume recording</source>
        <translation>Reprendre l&apos;enregistrement</translation>
    </message>
    <message>
        <source>Pause recording</source>
        <translation>Suspendre l&apos;enregistrement</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Enregistrement en cours</translation>
    </message>
    <message>
        <source>Stop recording</source>
        <translation>Arrêter l&apos;enregistrement</translation>
    </message>
</context>
<context>
    <name>CountdownWindow</name>
    <message>
        <source>Press &lt;font color=white&gt;Alt+F2&lt;/font&gt; to FINISH recording</source>
        <translation>Appuyez sur &lt;font color=white&gt;Alt+F2&lt;/font&gt; pour TERMINER l&apos;enregistrement</translation>
    </message>
    <message>
        <source>Press &lt;font color=white&gt;Alt+F1&lt;/font&gt; to PAUSE recording</source>
        <translation>Appuyez sur &lt;font color=white&gt;Alt+F1&lt;/font&gt; pour SUSPENDRE l&apos;enregistrement</translation>
    </message>
    <message>
        <source>Press &lt;font color=white&gt;%1&lt;/font&gt; to PAUSE recording</source>
        <translation>Appuyez sur &lt;font color=white&gt;%1&lt;/font&gt; pour SUSPENDRE l&apos;enregistrement</translation>
    </message>
    <message>
        <source>Press &lt;font color=white&gt;%1&lt;/font&gt; to FINISH recording</source>
        <translation>Appuyez sur &lt;font color=white&gt;%1&lt;/font&gt; pour TERMINER l&apos;enregistrement</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>Open Project</source>
        <translation>Ouvrir un projet</translation>
    </message>
    <message>
        <source>Tolbek Vistrel files (*.tvlproj)</source>
        <translation>Fichiers Tolbek Vistrel (*.tvlproj)</translation>
    </message>
    <message>
        <source>The project could not be opened.</source>
        <translation>Le projet n&apos;a pas pu être ouvert.</translation>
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
        <translation>Effacer</translation>
    </message>
    <message>
        <source>Convert to:</source>
        <translation>Convertir en&#xa0;:</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Sauver</translation>
    </message>
    <message>
        <source>Converting to:</source>
        <translation>Conversion en&#xa0;:</translation>
    </message>
    <message>
        <source>Time elapsed: </source>
        <translation>Temps écoulé&#xa0;: </translation>
    </message>
    <message>
        <source>Time remaining: </source>
        <translation>Temps restant&#xa0;: </translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Error!</source>
        <translation>Erreur&#xa0;!</translation>
    </message>
    <message>
        <source>The recording can&apos;t be played.</source>
        <translation>L&apos;enregistrement ne peut pas être lu.</translation>
    </message>
    <message>
        <source>Can&apos;t open input file!</source>
        <translation>Impossible d&apos;ouvrir le fichier d&apos;entrée&#xa0;!</translation>
    </message>
    <message>
        <source>Access denied. Please choose another destination folder</source>
        <translation>Accès refusé. Veuillez choisir un autre dossier de destination</translation>
    </message>
    <message>
        <source>Error during converting</source>
        <translation>Erreur pendant la conversion</translation>
    </message>
    <message>
        <source>Conversion failed.</source>
        <translation>La conversion a échoué.</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Convertir</translation>
    </message>
    <message>
        <source>The recording &quot;%1&quot; cannot be played: the file is missing, empty or damaged.</source>
        <translation>L’enregistrement « %1 » ne peut pas être lu : le fichier est absent, vide ou endommagé.</translation>
    </message>
</context>
<context>
    <name>OutputFailure</name>
    <message>
        <source>The disk is full: no space is left in &quot;%1&quot;.</source>
        <translation>Le disque est plein : il ne reste plus de place dans « %1 ».</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; cannot be written to.</source>
        <translation>Le dossier « %1 » n’est pas accessible en écriture.</translation>
    </message>
    <message>
        <source>The recording was made without sound, so a preset for sound alone has nothing to convert.</source>
        <translation>L’enregistrement a été fait sans son : un préréglage pour le son seul n’a donc rien à convertir.</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Interface Language</source>
        <translation>Langue de l&apos;interface</translation>
    </message>
    <message>
        <source>Directory for captured files</source>
        <translation>Dossier des enregistrements</translation>
    </message>
    <message>
        <source>Automatically check for updates</source>
        <translation>Rechercher automatiquement les mises à jour</translation>
    </message>
    <message>
        <source>Send anonymous usage stats to Tolbek</source>
        <translation>Envoyer des statistiques d&apos;utilisation anonymes à Tolbek</translation>
    </message>
    <message>
        <source>Keyboard
shortcuts</source>
        <translation>Raccourcis
clavier</translation>
    </message>
    <message>
        <source>Click in the Keyboard Shortcut field and press the key combination that you want to assign to the menu command.</source>
        <translation>Cliquez dans le champ du raccourci clavier et appuyez sur la combinaison de touches que vous voulez attribuer à la commande du menu.</translation>
    </message>
    <message>
        <source>Start/Stop capture</source>
        <translation>Démarrer/arrêter l&apos;enregistrement</translation>
    </message>
    <message>
        <source>Pause/Resume capture</source>
        <translation>Suspendre/reprendre l&apos;enregistrement</translation>
    </message>
    <message>
        <source>Default settings</source>
        <translation>Réglages par défaut</translation>
    </message>
    <message>
        <source>The key combination you have entered is invalid. You must use at least one modifier key with one alphanumeric key.</source>
        <translation>La combinaison de touches saisie n&apos;est pas valide. Vous devez utiliser au moins une touche de modification avec une touche alphanumérique.</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Vidéo</translation>
    </message>
    <message>
        <source>Capture settings</source>
        <translation>Réglages d&apos;enregistrement</translation>
    </message>
    <message>
        <source>Codec:</source>
        <translation>Codec&#xa0;:</translation>
    </message>
    <message>
        <source>Use YUV color space (smaller size, lower quality)</source>
        <translation>Utiliser l&apos;espace colorimétrique YUV (fichiers plus petits, qualité moindre)</translation>
    </message>
    <message>
        <source>Maximum capture frame rate</source>
        <translation>Fréquence d&apos;images maximale</translation>
    </message>
    <message>
        <source>Output frame size</source>
        <translation>Taille de l&apos;image en sortie</translation>
    </message>
    <message>
        <source>Full Size</source>
        <translation>Taille réelle</translation>
    </message>
    <message>
        <source>1/2 Size</source>
        <translation>1/2 taille</translation>
    </message>
    <message>
        <source>1/4 Size</source>
        <translation>1/4 taille</translation>
    </message>
    <message>
        <source>Custom size</source>
        <translation>Taille personnalisée</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Audio settings</source>
        <translation>Réglages audio</translation>
    </message>
    <message>
        <source>Audio Quality</source>
        <translation>Qualité audio</translation>
    </message>
    <message>
        <source>22.05 kHz, mono, 16-bit</source>
        <translation>22,05 kHz, mono, 16 bits</translation>
    </message>
    <message>
        <source>22.05 kHz, stereo, 16-bit</source>
        <translation>22,05 kHz, stéréo, 16 bits</translation>
    </message>
    <message>
        <source>44.1 kHz, mono, 16-bit</source>
        <translation>44,1 kHz, mono, 16 bits</translation>
    </message>
    <message>
        <source>44.1 kHz, stereo, 16-bit</source>
        <translation>44,1 kHz, stéréo, 16 bits</translation>
    </message>
    <message>
        <source>48 kHz, mono, 16-bit</source>
        <translation>48 kHz, mono, 16 bits</translation>
    </message>
    <message>
        <source>48 kHz, stereo, 16-bit</source>
        <translation>48 kHz, stéréo, 16 bits</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>H.264</source>
        <translation>H.264</translation>
    </message>
    <message>
        <source>Select capture folder</source>
        <translation>Choisir le dossier des enregistrements</translation>
    </message>
    <message>
        <source>The key combination you have entered is already used as a Tolbek Vistrel shortcut. Please choose a different combination.</source>
        <translation>La combinaison de touches saisie est déjà utilisée comme raccourci de Tolbek Vistrel. Veuillez choisir une autre combinaison.</translation>
    </message>
    <message>
        <source>The key combination you have entered is already used as a system shortcut. Please choose a different combination.</source>
        <translation>La combinaison de touches saisie est déjà utilisée comme raccourci du système. Veuillez choisir une autre combinaison.</translation>
    </message>
    <message>
        <source>You have set a custom keyboard shortcut that is already registered as a system shortcut and cannot be used. Click Change Shortcuts to set a different shortcut. If you click Continue, the custom shortcut will be inactive.</source>
        <translation>Vous avez défini un raccourci clavier personnalisé qui est déjà enregistré comme raccourci du système et ne peut pas être utilisé. Cliquez sur «&#xa0;Modifier les raccourcis&#xa0;» pour choisir un autre raccourci. Si vous cliquez sur «&#xa0;Continuer&#xa0;», le raccourci personnalisé restera inactif.</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Change Shortcuts</source>
        <translation>Modifier les raccourcis</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Préférences</translation>
    </message>
</context>
<context>
    <name>Tolbek::Gui::AlertBox</name>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Change Shortcuts</source>
        <translation>Modifier les raccourcis</translation>
    </message>
</context>
<context>
    <name>Tolbek::Vistrel::ApplicationEventFilter</name>
    <message>
        <source>&quot;%1&quot; is not a recording project.</source>
        <translation>«&#xa0;%1&#xa0;» n&apos;est pas un projet d&apos;enregistrement.</translation>
    </message>
</context>
<context>
    <name>Tolbek::Vistrel::VistrelAppController</name>
    <message>
        <source>You have set a custom keyboard shortcut that is already registered as a system shortcut and cannot be used. Click Change Shortcuts to set a different shortcut. If you click Continue, the custom shortcut will be inactive.</source>
        <translation>Vous avez défini un raccourci clavier personnalisé qui est déjà enregistré comme raccourci du système et ne peut pas être utilisé. Cliquez sur «&#xa0;Modifier les raccourcis&#xa0;» pour choisir un autre raccourci. Si vous cliquez sur «&#xa0;Continuer&#xa0;», le raccourci personnalisé restera inactif.</translation>
    </message>
    <message>
        <source>Invalid destination path. Can&apos;t access the specified output folder</source>
        <translation>Chemin de destination non valide. Impossible d&apos;accéder au dossier de sortie indiqué</translation>
    </message>
    <message>
        <source>Recording Stopped</source>
        <translation>Enregistrement arrêté</translation>
    </message>
    <message>
        <source>The recording up to that moment was kept.</source>
        <translation>L’enregistrement jusqu’à ce moment a été conservé.</translation>
    </message>
    <message>
        <source>The recording up to that moment was kept in &quot;%1&quot;.</source>
        <translation>L’enregistrement jusqu’à ce moment a été conservé dans « %1 ».</translation>
    </message>
    <message>
        <source>The recording stopped because the window being recorded was closed.</source>
        <translation>L’enregistrement s’est arrêté car la fenêtre enregistrée a été fermée.</translation>
    </message>
    <message>
        <source>The recording stopped because the audio input device was disconnected.</source>
        <translation>L’enregistrement s’est arrêté car le périphérique d’entrée audio a été déconnecté.</translation>
    </message>
    <message>
        <source>The recording stopped because the audio input device &quot;%1&quot; was disconnected.</source>
        <translation>L’enregistrement s’est arrêté car le périphérique d’entrée audio « %1 » a été déconnecté.</translation>
    </message>
    <message>
        <source>The recording stopped because the sound server stopped running.</source>
        <translation>L’enregistrement s’est arrêté car le serveur de son ne fonctionne plus.</translation>
    </message>
    <message>
        <source>The recording stopped because the disk is full.</source>
        <translation>L’enregistrement s’est arrêté car le disque est plein.</translation>
    </message>
    <message>
        <source>The recording stopped because the disk is full: no space is left in &quot;%1&quot;.</source>
        <translation>L’enregistrement s’est arrêté car le disque est plein : il ne reste plus de place dans « %1 ».</translation>
    </message>
    <message>
        <source>The recording stopped because the folder &quot;%1&quot; cannot be written to.</source>
        <translation>L’enregistrement s’est arrêté car le dossier « %1 » n’est pas accessible en écriture.</translation>
    </message>
    <message>
        <source>The recording stopped because of an error.</source>
        <translation>L’enregistrement s’est arrêté à cause d’une erreur.</translation>
    </message>
    <message>
        <source>The chosen audio input device is not connected.</source>
        <translation>Le périphérique d’entrée audio choisi n’est pas connecté.</translation>
    </message>
    <message>
        <source>The audio input device &quot;%1&quot; is not connected.</source>
        <translation>Le périphérique d’entrée audio « %1 » n’est pas connecté.</translation>
    </message>
    <message>
        <source>The sound server is not running.</source>
        <translation>Le serveur de son ne fonctionne pas.</translation>
    </message>
    <message>
        <source>The disk is full: no space is left in &quot;%1&quot;.</source>
        <translation>Le disque est plein : il ne reste plus de place dans « %1 ».</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; cannot be written to.</source>
        <translation>Le dossier « %1 » n’est pas accessible en écriture.</translation>
    </message>
    <message>
        <source>The output frame size in the settings cannot be recorded. Choose another one in the settings.</source>
        <translation>La taille d’image de sortie choisie dans les réglages ne peut pas être enregistrée. Choisissez-en une autre dans les réglages.</translation>
    </message>
    <message>
        <source>The recording could not be started because of an unexpected error.</source>
        <translation>L’enregistrement n’a pas pu démarrer à cause d’une erreur inattendue.</translation>
    </message>
    <message>
        <source>The recording stopped because the sound server does not answer.</source>
        <translation>L’enregistrement s’est arrêté car le serveur de son ne répond pas.</translation>
    </message>
    <message>
        <source>The sound server does not answer.</source>
        <translation>Le serveur de son ne répond pas.</translation>
    </message>
</context>
<context>
    <name>VLMainWindow</name>
    <message>
        <source>Capture Area</source>
        <translation>Zone d&apos;enregistrement</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Sélectionner</translation>
    </message>
    <message>
        <source>Recording Source</source>
        <translation>Source d&apos;enregistrement</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Durée</translation>
    </message>
    <message>
        <source>Volume Audio</source>
        <translation>Volume audio</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>Enregistrement</translation>
    </message>
    <message>
        <source>Effects</source>
        <translation>Effets</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Fenêtre</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Tolbek Vistrel Help</source>
        <translation>Aide de Tolbek Vistrel</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Réduire</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Use mouse click sound</source>
        <translation>Utiliser le son des clics de souris</translation>
    </message>
    <message>
        <source>Show mouse cursor</source>
        <translation>Afficher le pointeur de la souris</translation>
    </message>
    <message>
        <source>Highlight cursor</source>
        <translation>Mettre en évidence le pointeur</translation>
    </message>
    <message>
        <source>Highlight clicks</source>
        <translation>Mettre en évidence les clics</translation>
    </message>
    <message>
        <source>Start Recording</source>
        <translation>Démarrer l&apos;enregistrement</translation>
    </message>
    <message>
        <source>Stop Recording</source>
        <translation>Arrêter l&apos;enregistrement</translation>
    </message>
    <message>
        <source>Open Captured File</source>
        <translation>Ouvrir un enregistrement</translation>
    </message>
    <message>
        <source>Select an area to capture</source>
        <translation>Sélectionnez une zone à enregistrer</translation>
    </message>
    <message>
        <source>Close Window</source>
        <translation>Fermer la fenêtre</translation>
    </message>
    <message>
        <source>Bring All to Front</source>
        <translation>Tout ramener au premier plan</translation>
    </message>
    <message>
        <source> About Tolbek Vistrel</source>
        <translation> À propos de Tolbek Vistrel</translation>
    </message>
    <message>
        <source> Preferences... </source>
        <translation> Préférences... </translation>
    </message>
    <message>
        <source> Check for Updates</source>
        <translation> Rechercher des mises à jour</translation>
    </message>
    <message>
        <source> Hide Tolbek Vistrel</source>
        <translation> Masquer Tolbek Vistrel</translation>
    </message>
    <message>
        <source> Hide Others</source>
        <translation> Masquer les autres</translation>
    </message>
    <message>
        <source> Quit Tolbek Vistrel</source>
        <translation> Quitter Tolbek Vistrel</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reprendre</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Plein écran</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Widescreen</source>
        <translation>Écran large</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Périphériques</translation>
    </message>
    <message>
        <source>System Sound</source>
        <translation>Son du système</translation>
    </message>
    <message>
        <source>No audio devices are available.</source>
        <translation>Aucun périphérique audio n&apos;est disponible.</translation>
    </message>
    <message>
        <source>To record system sound please download Tolbek Aurwick &lt;a href=&quot;%1&quot;&gt;here&lt;/a&gt;.</source>
        <translation>Pour enregistrer le son du système, veuillez télécharger Tolbek Aurwick &lt;a href=&quot;%1&quot;&gt;ici&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>No Audio Devices</source>
        <translation>Aucun périphérique audio</translation>
    </message>
    <message>
        <source>Monitor of %1</source>
        <translation>Moniteur de %1</translation>
    </message>
</context>
</TS>
