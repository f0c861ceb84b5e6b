<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About %1</source>
        <translation>À propos de %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>SimpleTransferDialog</name>
    <message>
        <source>Downloading</source>
        <translation>Téléchargement</translation>
    </message>
</context>
<context>
    <name>ThisApplication</name>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Manage Servers...</source>
        <translation>Gérer les serveurs...</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>New Account</source>
        <translation>Nouveau compte</translation>
    </message>
    <message>
        <source>%1 on %2</source>
        <translation>%1 sur %2</translation>
    </message>
    <message>
        <source>Are you sure you want to save your account on this computer?</source>
        <translation>Voulez-vous vraiment enregistrer votre compte sur cet ordinateur ?</translation>
    </message>
    <message>
        <source>This account is already stored on this computer.</source>
        <translation>Ce compte est déjà enregistré sur cet ordinateur.</translation>
    </message>
    <message>
        <source>Log in failed. Invalid Username and/or Password.</source>
        <translation>Échec de la connexion. Nom d'utilisateur et/ou mot de passe non valide.</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>Téléchargements</translation>
    </message>
    <message>
        <source>Clear cache</source>
        <translation>Vider le cache</translation>
    </message>
    <message>
        <source>In order to clear the cache, the application must be stopped and restarted. Continue?</source>
        <translation>Pour vider le cache, l'application doit être arrêtée puis redémarrée. Continuer ?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <source>Open downloads folder</source>
        <translation>Ouvrir le dossier des téléchargements</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>%s - %s of %s</source>
        <translation>%s - %s sur %s</translation>
    </message>
    <message>
        <source>%s - %s received</source>
        <translation>%s - %s reçus</translation>
    </message>
    <message>
        <source>%i hours, and %i minutes remaining - (%s/s)</source>
        <translation>%i heures et %i minutes restantes - (%s/s)</translation>
    </message>
    <message>
        <source>%i minutes, and %i seconds remaining - (%s/s)</source>
        <translation>%i minutes et %i secondes restantes - (%s/s)</translation>
    </message>
    <message>
        <source>%i seconds remaining - (%s/s)</source>
        <translation>%i secondes restantes - (%s/s)</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Téléchargement de %1</translation>
    </message>
    <message>
        <source>Failed to download the update. Please check your network connection and try again.</source>
        <translation>Échec du téléchargement de la mise à jour. Vérifiez votre connexion réseau et réessayez.</translation>
    </message>
</context>
</TS>
